#include <array>
#include <cstring>
#include <exception>

#include "base/Exceptions.h"
#include "base/KernelGuard.h"
#include "validation/GuardedPage.h"
#include "validation/KernelCalls.h"

namespace trelvik {
namespace {

constexpr size_t kPageSize = 4096;
// Far enough that a write meant for another buffer of the process faults instead of landing.
constexpr size_t kReservation = size_t{1} << 20;
constexpr size_t kCanary = 64;
constexpr unsigned char kCanaryByte = 0xA5;

}  // namespace

// One page: every buffer between canaries, the rest of the page canary too.
struct TInProcessCalls::TPage {
  alignas(64) unsigned char Canary0[kCanary];
  TsdCoefBlock Coef;
  alignas(64) unsigned char Canary1[kCanary];
  TsdIntArray64 Quant;
  alignas(64) unsigned char Canary2[kCanary];
  TsdSampleBlock Sample;
  alignas(64) unsigned char Canary3[kCanary];
  TsdIntArray64 Wrksp;
  alignas(64) unsigned char Canary4[kCanary];
  unsigned char Rest[kPageSize - 1024];

  void Arm() {
    for (unsigned char* c : {Canary0, Canary1, Canary2, Canary3, Canary4})
      std::memset(c, kCanaryByte, kCanary);
    std::memset(Rest, kCanaryByte, sizeof Rest);
  }
  // After every call: the canaries right beside the buffers.
  bool CanariesIntact() const {
    static const std::array<unsigned char, kCanary> Intact = [] {
      std::array<unsigned char, kCanary> a;
      a.fill(kCanaryByte);
      return a;
    }();
    for (const unsigned char* c : {Canary0, Canary1, Canary2, Canary3, Canary4})
      if (std::memcmp(c, Intact.data(), kCanary) != 0) return false;
    return true;
  }
  // After the batch: the rest of the page.
  bool RestIntact() const {
    for (unsigned char b : Rest)
      if (b != kCanaryByte) return false;
    return true;
  }
};

void SampleFill(size_t Index, TsdSampleBlock& Sample) {
  // splitmix64 over the block index: cheap, fixed, and unrelated to any reference output.
  uint64_t z = static_cast<uint64_t>(Index) * 0x9E3779B97F4A7C15ull;
  for (int w = 0; w < 8; ++w) {
    z += 0x9E3779B97F4A7C15ull;
    uint64_t x = z;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    std::memcpy(&Sample[w * 8], &x, 8);
  }
}

TInProcessCalls::TInProcessCalls(TIDCTFunction Kernel, bool CatchFaults)
    : FKernel(Kernel), FCatchFaults(CatchFaults) {
  FMappingSize = 2 * kReservation + kPageSize;
  FMapping = static_cast<unsigned char*>(ReserveGuardedPage(kReservation, kPageSize));
  static_assert(sizeof(TPage) == kPageSize);
  FPage = new (FMapping + kReservation) TPage;
}

TInProcessCalls::~TInProcessCalls() {
  ReleaseGuardedPage(FMapping, FMappingSize);
}

TCallOutcome TInProcessCalls::Run(const TCallBatch& Batch) {
  TCallOutcome outcome;
  if (FOutputs.size() < Batch.Blocks.size()) {
    if (!FOwnOutputs.empty() && FOutputs.data() != FOwnOutputs.data())
      throw Exception("The output area holds fewer blocks than the batch");
    FOwnOutputs.resize(Batch.Blocks.size());
    FOutputs = FOwnOutputs;
  }
  const std::span<TBlockOutput> Outputs = FOutputs;
  if (FProgress != nullptr) *FProgress = 0;
  TPage& p = *FPage;
  p.Arm();
  static constexpr TsdIntArray64 Zero{};
  const size_t count = Batch.Blocks.size();
  for (size_t i = 0; i < count; ++i) {
    const TTestData& in = Batch.Blocks[i];
    std::memcpy(p.Coef, in.Coef, sizeof p.Coef);
    std::memcpy(p.Quant, in.Quant, sizeof p.Quant);
    // Copying a zero block compiles to plain vector stores; memset of this size becomes a slow
    // string instruction, and this runs once per call.
    std::memcpy(p.Wrksp, Zero, sizeof Zero);
    SampleFill(i, p.Sample);
    try {
      const TIDCTFunction kernel = FKernel;
      const TCallKernel call = FCallKernel;
      auto body = [&] {
        if (call != nullptr)
          call(kernel, p.Coef, p.Quant, p.Sample, p.Wrksp);
        else
          kernel(p.Coef, p.Quant, p.Sample, p.Wrksp);
      };
      if (FCatchFaults)
        Guarded(body);
      else
        body();
    } catch (const std::exception& e) {
      outcome.Reason = std::string("raised an error: ") + e.what();
      return outcome;
    } catch (...) {
      outcome.Reason = "raised an error";
      return outcome;
    }
    if (!p.CanariesIntact()) {
      outcome.Reason = "wrote outside its buffers";
      return outcome;
    }
    if (FAfterCall != nullptr) {
      if (const char* reason = FAfterCall(FAfterCallContext)) {
        outcome.Reason = reason;
        return outcome;
      }
    }
    TBlockOutput& out = Outputs[i];
    std::memcpy(out.Sample, p.Sample, sizeof out.Sample);
    outcome.Done = i + 1;
    if (FProgress != nullptr) *FProgress = outcome.Done;
    if (Batch.ReturnInputs) {
      std::memcpy(out.Coef, p.Coef, sizeof out.Coef);
      std::memcpy(out.Quant, p.Quant, sizeof out.Quant);
      // A changed input fails the test at this block: the later ones are not called. The
      // caller judges the inputs it gets back; this only saves the calls.
      if (FStopAtChangedInput && (std::memcmp(p.Coef, in.Coef, sizeof p.Coef) != 0 ||
                                  std::memcmp(p.Quant, in.Quant, sizeof p.Quant) != 0))
        return outcome;
    }
  }
  if (!p.RestIntact()) {
    // Seen only now: the last call is the one blamed, since the page was whole before.
    outcome.Done = count == 0 ? 0 : count - 1;
    outcome.Reason = "wrote outside its buffers";
  }
  return outcome;
}

}  // namespace trelvik
