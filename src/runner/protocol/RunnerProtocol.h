#pragma once
// What crosses between the program and a kernel runner process. Everything the runner says is
// untrusted: the program checks each field before it uses it, and a runner that answers out
// of turn, with the wrong size or with garbage fails its kernel, never the program.
//
// Descriptors the runner gets (all others are closed):
//   3  a SOCK_SEQPACKET socket: one TRunnerRequest in, one TRunnerReply out per job
//   4  the data sets, a sealed memfd mapped read-only: TDataHeader, validation sets, benchmark sets
//   5  the exchange area, a memfd shared read-write: TExchangeHeader, inputs, outputs
//   6  the sample log, a memfd shared read-write: one TsdSampleBlock per call of a timed run

#include <cstddef>
#include <cstdint>

#include "validation/KernelCalls.h"
#include "validation/TestData.h"

namespace trelvik::runner {

inline constexpr int ControlFd = 3;
inline constexpr int DataFd = 4;
inline constexpr int ExchangeFd = 5;
inline constexpr int SampleLogFd = 6;
// The plug-in's bytes as the program read them: a sealed memfd the runner loads.
inline constexpr int PluginFd = 7;
inline constexpr const char* PluginFdPath = "/proc/self/fd/7";

// The libraries every runner has loaded before it opens a plug-in: the only ones a plug-in may
// depend on, and the only ones in the runner's root.
inline constexpr const char* RuntimeLibraries[] = {"libc.so.6", "libm.so.6", "libstdc++.so.6",
                                                   "libgcc_s.so.1", "ld-linux-x86-64.so.2"};

inline constexpr uint32_t RequestMagic = 0x5452524Bu;  // "TRRK"
inline constexpr uint32_t ReplyMagic = 0x54525250u;    // "TRRP"

enum class TOp : uint32_t {
  Hello = 1,     // reply: the kernel's entry-address digit
  Validate = 2,  // call the kernel on Count blocks of Source, outputs into the exchange area
  // The timed runs over the benchmark sets. The runner stops itself when ready and after each
  // run; the program writes the next run's seed (TExchangeHeader::RunSeed) while it is stopped
  // and lets it go on. Every call writes its samples into the sample log; the reply's ticks are
  // the runner's claims.
  Time = 3,
  Quit = 4,  // the runner exits with QuitExitCode
};

enum class TSource : uint32_t { Exchange = 0, ValidateData = 1, BenchmarkData = 2 };

inline constexpr uint32_t FlagReturnInputs = 1;

struct TRunnerRequest {
  uint32_t Magic = RequestMagic;
  TOp Op = TOp::Hello;
  uint64_t JobId = 0;
  TSource Source = TSource::Exchange;
  uint32_t Count = 0;
  uint32_t Flags = 0;
  uint32_t Reserved = 0;
};

enum class TReplyStatus : uint32_t { Ok = 0, Failed = 1, BadRequest = 2 };

inline constexpr size_t ReasonSize = 160;

struct TRunnerReply {
  uint32_t Magic = ReplyMagic;
  TOp Op = TOp::Hello;
  uint64_t JobId = 0;
  TReplyStatus Status = TReplyStatus::Ok;
  uint32_t Digit = 0;     // Hello: '0'..'F'
  uint64_t Done = 0;      // Validate: blocks whose outputs are valid
  int64_t Ticks[2] = {};  // Time: both runs' counter ticks, as the runner counted them
  uint64_t Reserved = 0;
  char Reason[ReasonSize] = {};  // Failed: why, NUL-terminated
};

struct TDataHeader {
  uint64_t ValidateCount = 0;
  uint64_t BenchmarkCount = 0;
};

// What the runner's fault handler leaves before the runner dies, for its parent to read.
struct TFaultRecord {
  uint32_t Signal = 0;
  uint32_t Syscall = 0;  // SIGSYS from the filter: the forbidden call's number
  uint32_t StackOverflow = 0;
  uint32_t Reserved = 0;
  uint64_t Address = 0;  // the faulting data address
  char Where[128] = {};  // "module+0xoffset" of the faulting instruction
};

struct TExchangeHeader {
  TFaultRecord Fault;
  uint64_t Progress = 0;  // blocks of the running validation job done so far
  uint64_t Capacity = 0;  // blocks the inputs and the outputs each hold (set by the program)
  uint64_t RunSeed = 0;   // the seed of the timed run the program releases next
};

// Byte offsets in the exchange area: the header's page, then Capacity input blocks (for jobs
// on blocks of the program's own), then Capacity outputs.
inline constexpr size_t ExchangeInputsOffset = 4096;
inline constexpr size_t ExchangeOutputsOffset(size_t Capacity) {
  return ExchangeInputsOffset + Capacity * sizeof(TTestData);
}
inline constexpr size_t ExchangeSize(size_t Capacity) {
  const size_t bytes = ExchangeOutputsOffset(Capacity) + Capacity * sizeof(TBlockOutput);
  return (bytes + 4095) / 4096 * 4096;
}
// The smallest capacity, for runs on a few blocks of their own without data sets.
inline constexpr size_t MinExchangeCapacity = 16;

// The reasons the runner's own code gives for a failed job. The program shows a reason the
// runner sends as it stands only when it is one of these (or "raised an error: " and the
// kernel's text); anything else only as the runner's claim.
// CallViolationTexts[i] is the text of bit 1 << i of the checked call's result
// (runner/process/CheckedCall.h); each ABI sets the bits of the registers it keeps.
inline constexpr const char* CallViolationTexts[] = {"clobbered rbx",
                                                     "clobbered rbp",
                                                     "clobbered r12",
                                                     "clobbered r13",
                                                     "clobbered r14",
                                                     "clobbered r15",
                                                     "left the direction flag set",
                                                     "returned without vzeroupper",
                                                     "clobbered rdi",
                                                     "clobbered rsi",
                                                     "clobbered xmm6",
                                                     "clobbered xmm7",
                                                     "clobbered xmm8",
                                                     "clobbered xmm9",
                                                     "clobbered xmm10",
                                                     "clobbered xmm11",
                                                     "clobbered xmm12",
                                                     "clobbered xmm13",
                                                     "clobbered xmm14",
                                                     "clobbered xmm15",
                                                     "clobbered ebx",
                                                     "clobbered esi",
                                                     "clobbered edi",
                                                     "clobbered ebp",
                                                     "clobbered esp"};
inline constexpr const char* RunnerReasonTexts[] = {"raised an error", "wrote outside its buffers",
                                                    "changed MXCSR", "changed the x87 control word",
                                                    "broke the calling convention"};
inline constexpr const char* RaisedAnErrorPrefix = "raised an error: ";

// How a runner ends of its own accord (after Quit, or when it could not start).
inline constexpr int QuitExitCode = 0;
inline constexpr int StartFailureExitCode = 125;
// The kernel the program asked for is not in the file (or among the built-in kernels).
inline constexpr int NotFoundExitCode = 124;
// It could not be confined and was told to run only confined.
inline constexpr int ConfineFailureExitCode = 123;

}  // namespace trelvik::runner
