#pragma once
// Calling a kernel on a batch of blocks, apart from judging what it did. The validation tests
// fill the inputs and check the outputs; a TKernelCalls only makes the calls, in this process
// (TInProcessCalls) or in a sandboxed runner process, and hands back the samples and the
// inputs as the kernel left them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "idct/IDCTTypes.h"
#include "validation/TestData.h"

namespace trelvik {

// What one kernel call left behind.
struct TBlockOutput {
  TsdSampleBlock Sample;
  TsdCoefBlock Coef;    // the coefficient block after the call
  TsdIntArray64 Quant;  // the quantisation table after the call
};

// Where a batch's blocks come from: the sets of a test-data file as loaded, which a runner
// holds already, or blocks of the caller's own (a fixed or a random block).
enum class TBlockSource { Own, ValidateData, BenchmarkData };

struct TCallBatch {
  std::span<const TTestData> Blocks;  // the inputs, called in order
  bool ReturnInputs = false;          // hand back Coef and Quant after each call
  // Said by the caller, never guessed from where Blocks lie: with a data file's source,
  // Blocks are that file's sets (or their first ones).
  TBlockSource Source = TBlockSource::Own;
};

// How far a batch got. Outputs 0 .. Done-1 are the kernel's; when Done < Blocks.size(), the
// call of block Done failed for Reason ("killed by SIGSEGV ...", "wrote outside its buffers",
// "timed out after 10 s", ...) and no later block was called.
struct TCallOutcome {
  size_t Done = 0;
  std::string Reason;
};

class TKernelCalls {
 public:
  virtual ~TKernelCalls() = default;
  // Calls the kernel on every block of Batch, each with a cleared workspace and a sample block
  // holding the fill pattern of SampleFill. The outputs are in Outputs() until the next Run.
  virtual TCallOutcome Run(const TCallBatch& Batch) = 0;
  virtual std::span<const TBlockOutput> Outputs() const = 0;
};

// The sample block's content before call Index: a pattern that does not depend on the
// reference's samples (a kernel must not learn them from its output buffer), so that a sample
// the kernel leaves unwritten fails the comparison with all but certainty.
void SampleFill(size_t Index, TsdSampleBlock& Sample);

// The calls in this process. The four buffers lie on one page between inaccessible
// reservations of 1 MiB on each side, with canaries around each buffer checked after every
// call and the rest of the page checked after the batch. With CatchFaults, a hardware fault or
// an exception of the kernel fails the call (the fault guard); without it, it ends the process
// (the runner, whose parent reports it).
class TInProcessCalls final : public TKernelCalls {
 public:
  explicit TInProcessCalls(TIDCTFunction Kernel, bool CatchFaults = true);
  ~TInProcessCalls() override;
  TInProcessCalls(const TInProcessCalls&) = delete;
  TInProcessCalls& operator=(const TInProcessCalls&) = delete;

  TCallOutcome Run(const TCallBatch& Batch) override;
  std::span<const TBlockOutput> Outputs() const override { return FOutputs; }
  // Where the outputs go (the runner's exchange area); by default a buffer of its own.
  void SetOutputs(std::span<TBlockOutput> Outputs) { FOutputs = Outputs; }

  // Optional check after each call (the runner's register and control-word checks): returns
  // the reason the call failed, or nullptr.
  using TAfterCall = const char* (*)(void* Context);
  void SetAfterCall(TAfterCall Check, void* Context) {
    FAfterCall = Check;
    FAfterCallContext = Context;
  }
  // The call itself, for a caller that wraps it (the runner's trampoline).
  using TCallKernel = void (*)(TIDCTFunction Kernel, TsdCoefBlock& Coef, TsdIntArray64& Quant,
                               TsdSampleBlock& Sample, TsdIntArray64& Wrksp);
  void SetCallKernel(TCallKernel Call) { FCallKernel = Call; }
  // Where the number of blocks done so far is kept after every call (the runner's exchange
  // area, so its parent knows how far a runner got that died).
  void SetProgress(volatile uint64_t* Progress) { FProgress = Progress; }
  // Whether a batch that returns its inputs ends at the first block whose input changed (it
  // fails there, so the later calls are saved). Off in the runner, which returns every job's
  // inputs: a batch cut short there would tell the kernel which jobs look at them.
  void SetStopAtChangedInput(bool Stop) { FStopAtChangedInput = Stop; }

 private:
  struct TPage;
  TIDCTFunction FKernel;
  bool FCatchFaults;
  unsigned char* FMapping = nullptr;  // reservation, page, reservation
  size_t FMappingSize = 0;
  TPage* FPage = nullptr;
  TAfterCall FAfterCall = nullptr;
  void* FAfterCallContext = nullptr;
  TCallKernel FCallKernel = nullptr;
  volatile uint64_t* FProgress = nullptr;
  bool FStopAtChangedInput = true;
  std::vector<TBlockOutput> FOwnOutputs;
  std::span<TBlockOutput> FOutputs;
};

}  // namespace trelvik
