#include "runner/process/Runner.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "base/KernelGuard.h"
#include "base/Threads.h"
#include "benchmark/TimingHarness.h"
#include "runner/process/CheckedCall.h"
#include "runner/process/PluginLoader.h"
#include "runner/process/sandbox/Sandbox.h"
#include "runner/protocol/RunnerProtocol.h"
#include "validation/KernelCalls.h"

namespace trelvik::runner {
namespace {

char DigitOf(TIDCTFunction Function) {
  return "0123456789ABCDEF"[reinterpret_cast<uintptr_t>(Function) & 0xF];
}

void SetReason(TRunnerReply& Reply, std::string_view Text) {
  const size_t n = std::min(Text.size(), ReasonSize - 1);
  std::memcpy(Reply.Reason, Text.data(), n);
  Reply.Reason[n] = '\0';
}

// What a kernel may not leave changed: the control bits of MXCSR (not its sticky exception
// flags, which ordinary arithmetic sets) and the x87 control word.
struct TControlWords {
  uint32_t Mxcsr = 0;
  uint16_t X87 = 0;
  static TControlWords Now() {
    TControlWords w;
    w.Mxcsr = _mm_getcsr() & 0xFFC0u;
    asm volatile("fnstcw %0" : "=m"(w.X87));
    return w;
  }
};

struct TCallChecks {
  TControlWords Expected;
  uint32_t Violations = 0;
};
thread_local TCallChecks* tChecks = nullptr;

void CheckedKernelCall(TIDCTFunction Kernel, TsdCoefBlock& Coef, TsdIntArray64& Quant,
                       TsdSampleBlock& Sample, TsdIntArray64& Wrksp) {
  tChecks->Violations = trelvik_checked_call(Kernel, Coef, Quant, Sample, Wrksp);
}

const char* AfterCall(void* Context) {
  auto* checks = static_cast<TCallChecks*>(Context);
  if (checks->Violations != 0) return CallViolationText(checks->Violations);
  const TControlWords now = TControlWords::Now();
  if (now.Mxcsr != checks->Expected.Mxcsr) return "changed MXCSR";
  if (now.X87 != checks->Expected.X87) return "changed the x87 control word";
  return nullptr;
}

int Fail(const std::string& Text) {
  std::fprintf(stderr, "trelvik-runner: %s\n", Text.c_str());
  return StartFailureExitCode;
}

template <class T>
T* MapArea(int Fd, size_t& Size, int Protection) {
  struct stat st {};
  if (fstat(Fd, &st) != 0 || st.st_size <= 0) return nullptr;
  Size = static_cast<size_t>(st.st_size);
  // Populated at once: one call instead of a page fault per page of the first job.
  void* m = mmap(nullptr, Size, Protection, MAP_SHARED | MAP_POPULATE, Fd, 0);
  if (m == MAP_FAILED) return nullptr;
  // A shared mapping is populated for reading; the first write to each page would still fault
  // during the job. Made writable now, before the job (and before its policy).
  if ((Protection & PROT_WRITE) != 0) madvise(m, Size, MADV_POPULATE_WRITE);
  return static_cast<T*>(m);
}

}  // namespace

int RunnerMain(int argc, char** argv, std::span<const std::span<const TKernelExport>> Modules) {
  std::string kernelName;
  TCommandPriority priority = TCommandPriority::Normal;
  bool list = false;
  std::vector<std::string> pluginFiles;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--list") {
      list = true;
    } else if (a == "--plugin" && i + 1 < argc) {
      pluginFiles.push_back(argv[++i]);
    } else if (a == "--kernel" && i + 1 < argc) {
      kernelName = argv[++i];
    } else if (a == "--priority" && i + 1 < argc) {
      const std::string_view p = argv[++i];
      priority = p == "idle"      ? TCommandPriority::Idle
                 : p == "highest" ? TCommandPriority::Highest
                                  : TCommandPriority::Normal;
    } else {
      return Fail("unknown argument " + std::string(a));
    }
  }
  if (list && pluginFiles.empty()) {
    for (const auto& module : Modules)
      for (const TKernelExport& k : module)
        dprintf(ControlFd, "K %c %s\n", DigitOf(k.Function), k.Name);
    return 0;
  }

  std::string error;
  if (!ConfineProcess(error)) return Fail(error);
  if (!ApplyThreadPriority(priority)) return Fail(PriorityError(priority));

  // A lister has no areas: what kills it is told by its exit status alone.
  static TExchangeHeader listerRecord;
  TExchangeHeader* fault = &listerRecord;
  std::span<const TTestData> validateSets, benchmarkSets;
  const TTestData* inputs = nullptr;
  size_t inputCount = 0;
  std::span<TBlockOutput> outputs;
  if (!list) {
    size_t dataSize = 0, exchangeSize = 0;
    const auto* data = MapArea<const unsigned char>(DataFd, dataSize, PROT_READ);
    auto* exchange = MapArea<unsigned char>(ExchangeFd, exchangeSize, PROT_READ | PROT_WRITE);
    if (data == nullptr || exchange == nullptr || dataSize < sizeof(TDataHeader) ||
        exchangeSize < ExchangeInputsOffset)
      return Fail("cannot map the data and exchange areas");
    const uint64_t capacity = reinterpret_cast<const TExchangeHeader*>(exchange)->Capacity;
    if (capacity > exchangeSize || ExchangeSize(capacity) > exchangeSize)
      return Fail("the exchange area does not hold what its header says");
    TDataHeader header;
    std::memcpy(&header, data, sizeof header);
    if (header.ValidateCount > dataSize / sizeof(TTestData) ||
        header.BenchmarkCount > dataSize / sizeof(TTestData) ||
        sizeof header + (header.ValidateCount + header.BenchmarkCount) * sizeof(TTestData) >
            dataSize)
      return Fail("the data area does not hold what its header says");
    const auto* sets = reinterpret_cast<const TTestData*>(data + sizeof header);
    validateSets = std::span<const TTestData>(sets, header.ValidateCount);
    benchmarkSets = std::span<const TTestData>(sets + header.ValidateCount, header.BenchmarkCount);
    inputs = reinterpret_cast<const TTestData*>(exchange + ExchangeInputsOffset);
    inputCount = capacity;
    outputs = std::span<TBlockOutput>(
        reinterpret_cast<TBlockOutput*>(exchange + ExchangeOutputsOffset(capacity)), capacity);
    fault = reinterpret_cast<TExchangeHeader*>(exchange);
  }
  // The fault guard's handlers are installed at its first use; that happens now, and ours
  // then take their place, so a fault anywhere (a plug-in's constructor too) is reported.
  // Both must be in place before a policy forbids installing handlers.
  RunGuarded([](void*) {}, nullptr);
  InstallFaultHandlers(&fault->Fault);

  std::string policyNote;
  std::vector<std::string> taken;
  for (const auto& module : Modules)
    for (const TKernelExport& k : module) taken.push_back(k.Name);
  std::vector<TPlugin> plugins;
  if (!pluginFiles.empty()) {
    // A plug-in's constructors run from here on: under the loading policy already.
    if (!LoadLoadingPolicy(error)) policyNote = "runs without its seccomp filter: " + error;
    for (const std::string& file : pluginFiles) {
      plugins.push_back(LoadPlugin(file, taken));
      for (const TPluginKernel& k : plugins.back().Kernels) taken.push_back(k.Name);
    }
  }
  if (list) {
    // One file per lister: what it holds, or why it was refused.
    for (const TPlugin& plugin : plugins) {
      if (!plugin.Rejected.empty()) {
        dprintf(ControlFd, "R %s\n", plugin.Rejected.c_str());
        continue;
      }
      for (const TPluginKernel& k : plugin.Kernels)
        dprintf(ControlFd, "K %c %s\n", DigitOf(k.Function), k.Name.c_str());
    }
    return 0;
  }

  TIDCTFunction kernel = nullptr;
  for (const auto& module : Modules)
    for (const TKernelExport& k : module)
      if (kernelName == k.Name) kernel = k.Function;
  for (const TPlugin& plugin : plugins) {
    if (!plugin.Rejected.empty()) return Fail(plugin.File + " was refused: " + plugin.Rejected);
    for (const TPluginKernel& k : plugin.Kernels)
      if (kernelName == k.Name) kernel = k.Function;
  }
  if (kernel == nullptr) return Fail("no kernel named " + kernelName);
  // From here on a plug-in's kernels cannot keep anything in their library's memory.
  if (!plugins.empty() && !SealPlugins(error)) return Fail(error);
  // A kernel that calls exit() ends here first, before the exit handlers of a sealed plug-in
  // (which write to its memory) could crash: its status is what the parent reports.
  on_exit([](int Status, void*) { _exit(Status); }, nullptr);
  NoteLoadedModules();

  // Everything a job uses exists before the job policy forbids new memory.
  TInProcessCalls calls(kernel, /*CatchFaults=*/false);
  TCallChecks checks;
  tChecks = &checks;
  calls.SetCallKernel(CheckedKernelCall);
  calls.SetAfterCall(AfterCall, &checks);
  calls.SetOutputs(outputs);
  calls.SetProgress(&fault->Progress);
  TMonotonicTickCounter counter;
  int64_t ticks[NOOFRERUNS] = {};
  {
    // Room on the heap for the reasons a job may build, so they need no new memory.
    std::vector<char> warm(64 * 1024);
    asm volatile("" : : "r"(warm.data()) : "memory");
  }
  if (!LoadJobPolicy(error) && policyNote.empty())
    policyNote = "runs without its seccomp filter: " + error;

  for (;;) {
    TRunnerRequest request;
    unsigned char buffer[sizeof request + 1];
    const ssize_t got = read(ControlFd, buffer, sizeof buffer);
    if (got <= 0) return QuitExitCode;  // the program went away
    TRunnerReply reply;
    if (static_cast<size_t>(got) != sizeof request) {
      reply.Status = TReplyStatus::BadRequest;
      SetReason(reply, "request of the wrong size");
      (void)!write(ControlFd, &reply, sizeof reply);
      continue;
    }
    std::memcpy(&request, buffer, sizeof request);
    reply.Op = request.Op;
    reply.JobId = request.JobId;
    if (request.Magic != RequestMagic) {
      reply.Status = TReplyStatus::BadRequest;
      SetReason(reply, "request without the magic number");
    } else if (request.Op == TOp::Hello) {
      reply.Digit = static_cast<uint32_t>(DigitOf(kernel));
      SetReason(reply, policyNote);
    } else if (request.Op == TOp::Quit) {
      (void)!write(ControlFd, &reply, sizeof reply);
      _exit(QuitExitCode);
    } else if (request.Op == TOp::Validate) {
      std::span<const TTestData> source;
      if (request.Source == TSource::ValidateData) source = validateSets;
      if (request.Source == TSource::BenchmarkData) source = benchmarkSets;
      if (request.Source == TSource::Exchange)
        source = std::span<const TTestData>(inputs, inputCount);
      if (request.Count > source.size() || request.Count > outputs.size()) {
        reply.Status = TReplyStatus::BadRequest;
        SetReason(reply, "more blocks than the areas hold");
      } else {
        checks.Expected = TControlWords::Now();
        TCallBatch batch;
        batch.Blocks = source.first(request.Count);
        batch.ReturnInputs = (request.Flags & FlagReturnInputs) != 0;
        const TCallOutcome outcome = calls.Run(batch);
        reply.Done = outcome.Done;
        if (outcome.Done < request.Count) {
          reply.Status = TReplyStatus::Failed;
          SetReason(reply, outcome.Reason);
        }
      }
    } else if (request.Op == TOp::Time) {
      if (benchmarkSets.size() * sizeof(TsdSampleBlock) > outputs.size() * sizeof(TBlockOutput)) {
        reply.Status = TReplyStatus::BadRequest;
        SetReason(reply, "the exchange area cannot hold the last pass");
      } else {
        try {
          const TSubBenchmarkResult result =
              SubBenchmark1<TTestData>(kernel, benchmarkSets, counter, MonotonicFrequency, ticks,
                                       reinterpret_cast<TsdSampleBlock*>(outputs.data()));
          reply.Ticks[0] = ticks[0];
          reply.Ticks[1] = ticks[1];
          reply.Sample1 = result.Sample1;
          reply.Done = benchmarkSets.size();
        } catch (const std::exception& e) {
          reply.Status = TReplyStatus::Failed;
          SetReason(reply, std::string("raised an error: ") + e.what());
        } catch (...) {
          reply.Status = TReplyStatus::Failed;
          SetReason(reply, "raised an error");
        }
      }
    } else {
      reply.Status = TReplyStatus::BadRequest;
      SetReason(reply, "unknown request");
    }
    if (write(ControlFd, &reply, sizeof reply) != static_cast<ssize_t>(sizeof reply))
      return QuitExitCode;
  }
}

const char* CallViolationText(uint32_t Bits) {
  static const char* const kTexts[] = {"clobbered rbx",
                                       "clobbered rbp",
                                       "clobbered r12",
                                       "clobbered r13",
                                       "clobbered r14",
                                       "clobbered r15",
                                       "left the direction flag set"};
  for (int i = 0; i < 7; ++i)
    if ((Bits & (1u << i)) != 0) return kTexts[i];
  return "broke the calling convention";
}

}  // namespace trelvik::runner
