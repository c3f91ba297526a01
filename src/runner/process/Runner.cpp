#include "runner/process/Runner.h"

#include <x86intrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "base/KernelGuard.h"
#include "base/Threads.h"
#include "benchmark/TimingHarness.h"
#include "runner/process/CheckedCall.h"
#include "runner/process/PluginLoader.h"
#include "runner/process/RunnerHost.h"
#include "runner/process/TimingJob.h"
#include "runner/process/sandbox/FaultReports.h"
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

// What --help prints: a person who finds the file beside the program learns what it is.
constexpr const char* RUNNERHELP =
    "Usage: trelvik-runner --kernel NAME [--plugin FILE | --plugin-fd] [--priority P]\n"
    "                      [--require-confinement]\n"
    "       trelvik-runner --list [--plugin FILE]... | --print-policy | --help | --version\n"
    "The sandboxed process in which trelvik, trelvik-kernel and trelvik-measure call every\n"
    "kernel; they start it beside themselves, with its descriptors 3 (socket), 4 (data),\n"
    "5 (exchange) and 6 (sample log), so it is not run by hand. It confines itself (Landlock,\n"
    "one seccomp filter, no capabilities) before it opens a plug-in.\n"
    "  --list          the kernels it carries, or those of each --plugin FILE, one a line\n"
    "  --print-policy  the seccomp filter as a table: each allowed call, its condition, who\n"
    "                  needs it\n"
    "Exit codes: 0 done; any other code, or a signal, is reported by the program that\n"
    "started it, with the reason.\n";

bool ParseArguments(int argc, char** argv, TArguments& Args, std::string& Error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      Args.Help = true;
    } else if (a == "--version") {
      Args.Version = true;
    } else if (a == "--list") {
      Args.List = true;
    } else if (a == "--require-confinement") {
      Args.RequireConfinement = true;
    } else if (a == "--print-policy") {
      Args.PrintPolicy = true;
    } else if (a == "--plugin" && i + 1 < argc) {
      Args.Plugins.push_back(argv[++i]);
    } else if (a == "--plugin-fd") {
      Args.PluginOnFd = true;
    } else if (a == "--handles" && i + 1 < argc) {
      Args.Handles = argv[++i];
    } else if (a == "--kernel" && i + 1 < argc) {
      Args.Kernel = argv[++i];
    } else if (a == "--priority" && i + 1 < argc) {
      const std::string_view p = argv[++i];
      Args.Priority = p == "idle"      ? TCommandPriority::Idle
                      : p == "highest" ? TCommandPriority::Highest
                                       : TCommandPriority::Normal;
    } else {
      Error = "unknown argument " + std::string(a);
      return false;
    }
  }
  return true;
}

// Maps both areas and checks that they hold what their headers say.
bool MapAreas(TAreas& Areas, std::string& Error) {
  TMappedAreas mapped;
  Error = MapGivenAreas(mapped);
  if (!Error.empty()) return false;
  const unsigned char* data = mapped.Data;
  unsigned char* exchange = mapped.Exchange;
  const size_t dataSize = mapped.DataSize, exchangeSize = mapped.ExchangeSize;
  if (dataSize < sizeof(TDataHeader) || exchangeSize < ExchangeInputsOffset) {
    Error = "cannot map the data and exchange areas";
    return false;
  }
  const uint64_t capacity = reinterpret_cast<const TExchangeHeader*>(exchange)->Capacity;
  if (capacity > exchangeSize || ExchangeSize(static_cast<size_t>(capacity)) > exchangeSize) {
    Error = "the exchange area does not hold what its header says";
    return false;
  }
  TDataHeader header;
  std::memcpy(&header, data, sizeof header);
  if (header.ValidateCount > dataSize / sizeof(TTestData) ||
      header.BenchmarkCount > dataSize / sizeof(TTestData) ||
      sizeof header + (header.ValidateCount + header.BenchmarkCount) * sizeof(TTestData) >
          dataSize) {
    Error = "the data area does not hold what its header says";
    return false;
  }
  const auto* sets = reinterpret_cast<const TTestData*>(data + sizeof header);
  const auto capacityBlocks = static_cast<size_t>(capacity);
  Areas.ValidateSets = {sets, static_cast<size_t>(header.ValidateCount)};
  Areas.BenchmarkSets = {sets + header.ValidateCount, static_cast<size_t>(header.BenchmarkCount)};
  Areas.Inputs = {reinterpret_cast<const TTestData*>(exchange + ExchangeInputsOffset),
                  capacityBlocks};
  Areas.Outputs = {
      reinterpret_cast<TBlockOutput*>(exchange + ExchangeOutputsOffset(capacityBlocks)),
      capacityBlocks};
  Areas.Header = reinterpret_cast<TExchangeHeader*>(exchange);
  if (mapped.Log != nullptr)
    Areas.Log = {reinterpret_cast<TsdSampleBlock*>(mapped.Log),
                 mapped.LogSize / sizeof(TsdSampleBlock)};
  return true;
}

// Loads each plug-in (confined already); names of the built-in kernels and of earlier
// files are taken.
std::vector<TPlugin> LoadPlugins(const std::vector<std::string>& Files, bool OnFd,
                                 TModules Modules) {
  std::vector<std::string> taken;
  for (const auto& module : Modules)
    for (const TKernelExport& k : module) taken.push_back(k.Name);
  std::vector<TPlugin> plugins;
  for (const std::string& file : Files) {
    plugins.push_back(LoadPlugin(file, OnFd ? PluginFdPath : file, taken));
    if (OnFd) NameModule(PluginFdPath, file.c_str());
    for (const TPluginKernel& k : plugins.back().Kernels) taken.push_back(k.Name);
  }
  return plugins;
}

// The listing, on the listing pipe: a kernel a line, or why a file was refused.
void WriteListing(TModules Modules) {
  for (const auto& module : Modules)
    for (const TKernelExport& k : module)
      WriteListingLine(std::string("K ") + DigitOf(k.Function) + " " + k.Name);
}
void WriteListing(const std::vector<TPlugin>& Plugins) {
  for (const TPlugin& plugin : Plugins) {
    if (!plugin.Rejected.empty()) {
      WriteListingLine("R " + plugin.Rejected);
      continue;
    }
    for (const TPluginKernel& k : plugin.Kernels)
      WriteListingLine(std::string("K ") + DigitOf(k.Function) + " " + k.Name);
  }
}

TIDCTFunction FindKernel(const std::string& Name, TModules Modules,
                         const std::vector<TPlugin>& Plugins, std::string& Error) {
  TIDCTFunction kernel = nullptr;
  for (const auto& module : Modules)
    for (const TKernelExport& k : module)
      if (Name == k.Name) kernel = k.Function;
  for (const TPlugin& plugin : Plugins) {
    if (!plugin.Rejected.empty()) {
      Error = plugin.File + " was refused: " + plugin.Rejected;
      return nullptr;
    }
    for (const TPluginKernel& k : plugin.Kernels)
      if (Name == k.Name) kernel = k.Function;
  }
  if (kernel == nullptr) Error = "no kernel named " + Name;
  return kernel;
}

// The jobs of one kernel, served on the control socket until the program says Quit or goes.
class TJobServer {
 public:
  TJobServer(TIDCTFunction Kernel, const TAreas& Areas, std::string Note, TTickCounter* Counter)
      : FKernel(Kernel),
        FAreas(Areas),
        FNote(std::move(Note)),
        FCalls(Kernel, false),
        FCounter(Counter != nullptr ? *Counter : FMonotonic) {
    tChecks = &FChecks;
    EnableUpperHalvesCheck();
    FCalls.SetCallKernel(CheckedKernelCall);
    FCalls.SetAfterCall(AfterCall, &FChecks);
    FCalls.SetOutputs(FAreas.Outputs);
    FCalls.SetProgress(&FAreas.Header->Progress);
    FCalls.SetStopAtChangedInput(false);
  }

  [[noreturn]] void Serve() {
    for (;;) {
      TRunnerRequest request;
      unsigned char buffer[sizeof request + 1];
      const long got = ReadRequest(buffer, sizeof buffer);
      if (got <= 0) EndRunner(QuitExitCode);  // the program went away
      TRunnerReply reply;
      if (static_cast<size_t>(got) != sizeof request) {
        reply.Status = TReplyStatus::BadRequest;
        SetReason(reply, "request of the wrong size");
      } else {
        std::memcpy(&request, buffer, sizeof request);
        if (!Answer(request, reply)) continue;
      }
      if (!WriteReply(&reply, sizeof reply)) EndRunner(QuitExitCode);
      if (request.Op == TOp::Quit) EndRunner(QuitExitCode);
    }
  }

 private:
  // False: the reply is sent already.
  bool Answer(const TRunnerRequest& Request, TRunnerReply& Reply) {
    Reply.Op = Request.Op;
    Reply.JobId = Request.JobId;
    if (Request.Magic != RequestMagic) {
      Reply.Status = TReplyStatus::BadRequest;
      SetReason(Reply, "request without the magic number");
    } else if (Request.Op == TOp::Hello) {
      Reply.Digit = static_cast<uint32_t>(DigitOf(FKernel));
      SetReason(Reply, FNote);
    } else if (Request.Op == TOp::Quit) {
    } else if (Request.Op == TOp::Validate) {
      Validate(Request, Reply);
    } else if (Request.Op == TOp::Time) {
      if (!Time(Reply)) return false;
    } else {
      Reply.Status = TReplyStatus::BadRequest;
      SetReason(Reply, "unknown request");
    }
    return true;
  }

  void Validate(const TRunnerRequest& Request, TRunnerReply& Reply) {
    std::span<const TTestData> source;
    if (Request.Source == TSource::ValidateData) source = FAreas.ValidateSets;
    if (Request.Source == TSource::BenchmarkData) source = FAreas.BenchmarkSets;
    if (Request.Source == TSource::Exchange) source = FAreas.Inputs;
    if (Request.Count > source.size() || Request.Count > FAreas.Outputs.size()) {
      Reply.Status = TReplyStatus::BadRequest;
      SetReason(Reply, "more blocks than the areas hold");
      return;
    }
    FChecks.Expected = TControlWords::Now();
    TCallBatch batch;
    batch.Blocks = source.first(Request.Count);
    batch.ReturnInputs = (Request.Flags & FlagReturnInputs) != 0;
    const TCallOutcome outcome = FCalls.Run(batch);
    Reply.Done = outcome.Done;
    if (outcome.Done < Request.Count) {
      Reply.Status = TReplyStatus::Failed;
      SetReason(Reply, outcome.Reason);
    }
  }

  // False: answered already (see RunTimingJob).
  bool Time(TRunnerReply& Reply) {
    TTimingJob job;
    job.Kernel = FKernel;
    job.Sets = FAreas.BenchmarkSets;
    job.Log = FAreas.Log;
    job.Header = FAreas.Header;
    job.Counter = &FCounter;
    return RunTimingJob(job, Reply);
  }

  TIDCTFunction FKernel;
  TAreas FAreas;
  std::string FNote;
  // Everything a job uses exists before the job policy forbids new memory.
  TInProcessCalls FCalls;
  TCallChecks FChecks;
  TMonotonicTickCounter FMonotonic;
  TTickCounter& FCounter;
};

}  // namespace

int RunnerMain(int argc, char** argv, TModules Modules, TTickCounter* Counter, TWallSet Walls) {
  TArguments args;
  std::string error;
  if (!ParseArguments(argc, argv, args, error)) return Fail(error);
  // Answered before anything else: nothing is confined, mapped or loaded for them.
  if (args.Help) {
    std::fputs(RUNNERHELP, stdout);
    return 0;
  }
  if (args.Version) {
    std::printf("trelvik-runner %s (%s)\n", TRELVIK_RUNNER_VERSION, TRELVIK_RUNNER_FULL_VERSION);
    return 0;
  }
  if (args.PrintPolicy) {
    PrintWalls(stdout);
    return 0;
  }
  if (!TakeHandles(args, error)) return Fail(error);
  if (args.List && args.Plugins.empty()) {
    WriteListing(Modules);
    return 0;
  }
  if (!PrepareProcess(error)) return Fail(error);
  if (!ApplyThreadPriority(args.Priority)) return Fail(PriorityError(args.Priority));

  // A lister has no areas: what kills it is told by its exit status alone.
  static TExchangeHeader listerRecord;
  TAreas areas;
  areas.Header = &listerRecord;
  if (!args.List && !MapAreas(areas, error)) return Fail(error);
  CloseAreaHandles();
  if (!args.PluginOnFd) MakeAbsolute(args.Plugins);
  // The fault guard's handlers are installed at its first use; that happens now, and ours
  // then take their place, so a fault anywhere (a plug-in's constructor too) is reported.
  // Both must be in place before a policy forbids installing handlers.
  RunGuarded([](void*) {}, nullptr);
  InstallFaultHandlers(&areas.Header->Fault);

  // Everything the kernel will live under is in place before a plug-in is opened: its
  // constructors run with the runner's last limits, rules and policy already.
  // Without namespaces where the system allows none it goes on, and says so; without any other
  // wall it goes on only when confinement is not required.
  const TWallsDown down = Confine(args, Walls);
  const std::string& note = down.Note;
  if (down.Failed && args.RequireConfinement) {
    Fail(note);
    return ConfineFailureExitCode;
  }
  const std::vector<TPlugin> plugins = LoadPlugins(args.Plugins, args.PluginOnFd, Modules);
  // Loaded: the plug-in's bytes need no descriptor any more.
  if (args.PluginOnFd) ClosePluginHandle();
  if (args.List) {
    WriteListing(plugins);
    return 0;
  }
  const TIDCTFunction kernel = FindKernel(args.Kernel, Modules, plugins, error);
  if (kernel == nullptr) {
    Fail(error);
    return error.rfind("no kernel named ", 0) == 0 ? NotFoundExitCode : StartFailureExitCode;
  }
  // From here on a plug-in's kernels cannot keep anything in their library's memory.
  if (!plugins.empty() && !SealPlugins(error)) return Fail(error);
  // A kernel that calls exit() ends here first, before the exit handlers of a sealed plug-in
  // (which write to its memory) could crash: its status is what the parent reports.
  EndAtExitBeforeHandlers();
  NoteLoadedModules();

  TJobServer server(kernel, areas, note, Counter);
  // The timing job stops this process, its one thread.
  NoteStopTarget();
  {
    // Room on the heap for the reasons a job may build, so they need no new memory.
    std::vector<char> warm(64 * 1024);
    asm volatile("" : : "r"(warm.data()) : "memory");
  }
  server.Serve();
}

}  // namespace trelvik::runner
