// What the timing harness and Validate All cost beyond the work they must do, on the data
// files beside the program (the build makes them in bin/):
//   trelvik-harness-bench --benchmark_filter=BM_HarnessVsParts
//   trelvik-harness-bench --benchmark_filter=BM_FixedCost
//   trelvik-harness-bench --benchmark_filter=BM_ChainItself
//   trelvik-harness-bench --benchmark_filter=BM_WakeUpLatency
//   trelvik-harness-bench --benchmark_filter=BM_ValidateAll
// BM_FixedCost/<loop>/<kernel>: the harness's own cost per block, with a kernel that does
// nothing (and one that only writes its samples): the loop as it was, and the runner's run.
// BM_WakeUpLatency: what the program's count of a run holds beyond the run itself.
// BM_HarnessVsParts/<kernel>: one measurement of the harness (NOOFRERUNS runs of MAXNOOFRUNSSUB1
// passes) against the same number of passes of its parts alone: the varied coefficients and the
// table copied, and the kernel call on data already in place into the sample log. Counters are per
// data set, the best of the iterations; overhead_pct = harness / (copies + kernel) - 1.
// BM_ValidateAll: one Validate All of the ten kernels (headless window, idle priority) against
// the kernel and reference calls its seven tests make, on data in place, on a worker of the
// same priority; ratio = Validate All / compute. tests_ms (the seven tests of every kernel
// called directly, on one worker) and log_ms (the run log) show where the rest goes.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "BenchCommandLine.h"
#include "app/ConsoleDialogs.h"
#include "app/HeadlessWindow.h"
#include "app/LinuxOSServices.h"
#include "app/MainForm.h"
#include "app/ProgramState.h"
#include "app/Startup.h"
#include "benchmark/TimedRun.h"
#include "benchmark/TimingHarness.h"
#include "idct/ReferenceKernel.h"
#include "runner/client/KernelRunner.h"
#include "validation/TestData.h"
#include "validation/Validation.h"

namespace trelvik {
namespace {

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point Start) {
  return std::chrono::duration<double>(TClock::now() - Start).count();
}

std::string ProgramDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

const TTestDataArray& BenchmarkData() {
  static const TTestDataArray Sets = LoadTestDataFile(ProgramDir() + "/" + BENCHMARKDATAFILENAME);
  return Sets;
}

constexpr double kPasses = double{NOOFRERUNS} * MAXNOOFRUNSSUB1;

// The sample log of the benchmark data: a block for every call of a run, written once.
std::span<TsdSampleBlock> SampleLog() {
  static const std::unique_ptr<TsdSampleBlock[]> Log(
      new TsdSampleBlock[CallsPerRun(BenchmarkData().size())]());
  return {Log.get(), CallsPerRun(BenchmarkData().size())};
}

void BM_HarnessVsParts(benchmark::State& State, TIDCTFunction Kernel) {
  const TTestDataArray& Sets = BenchmarkData();
  TTestDataArray InPlace = Sets;  // the kernel-alone part works on these directly
  TMonotonicTickCounter Counter;
  std::vector<int64_t> Ticks(NOOFRERUNS);
  const std::span<TsdSampleBlock> Log = SampleLog();
  TsdCoefBlock Coef;
  TsdIntArray64 Quant;
  TsdIntArray64 Wrksp{};
  double BestHarness = 1e300, BestCopies = 1e300, BestKernel = 1e300;

  for (auto _ : State) {
    auto T0 = TClock::now();
    benchmark::DoNotOptimize(SubBenchmark1<TTestData>(Kernel, std::span<const TTestData>(Sets),
                                                      Counter, TMonotonicTickCounter::Frequency,
                                                      Ticks, Log));
    const double Harness = SecondsSince(T0);

    T0 = TClock::now();
    uint64_t Call = 0;
    for (uint32_t Pass = 0; Pass < NOOFRERUNS * MAXNOOFRUNSSUB1; ++Pass) {
      for (const TTestData& D : Sets) {
        VaryCoefficients(D.Coef, VariationMask(Pass, Call++), Coef);
        std::memcpy(&Quant, &D.Quant, sizeof Quant);
        benchmark::DoNotOptimize(Coef);
        benchmark::DoNotOptimize(Quant);
      }
    }
    const double Copies = SecondsSince(T0);

    T0 = TClock::now();
    for (uint32_t Run = 0; Run < NOOFRERUNS; ++Run) {
      TsdSampleBlock* Out = Log.data();
      for (uint32_t Pass = 0; Pass < MAXNOOFRUNSSUB1; ++Pass)
        for (TTestData& D : InPlace) Kernel(D.Coef, D.Quant, *Out++, Wrksp);
    }
    benchmark::DoNotOptimize(Log.data());
    const double KernelAlone = SecondsSince(T0);

    State.SetIterationTime(Harness);
    BestHarness = std::min(BestHarness, Harness);
    BestCopies = std::min(BestCopies, Copies);
    BestKernel = std::min(BestKernel, KernelAlone);
  }
  const double PerSet = 1e9 / (kPasses * static_cast<double>(Sets.size()));
  State.counters["harness_ns"] = BestHarness * PerSet;
  State.counters["copies_ns"] = BestCopies * PerSet;
  State.counters["kernel_ns"] = BestKernel * PerSet;
  State.counters["overhead_pct"] = 100.0 * (BestHarness / (BestCopies + BestKernel) - 1.0);
}

// Kernels that do no work: the fixed cost per block of the harness itself.
void DoesNothing(TsdCoefBlock&, TsdIntArray64&, TsdSampleBlock&, TsdIntArray64&) {}
// Writes its 64 samples and nothing else: what the sample log adds to a kernel's own stores.
void OnlyWrites(TsdCoefBlock&, TsdIntArray64&, TsdSampleBlock& Sample, TsdIntArray64&) {
  std::memset(Sample, 128, sizeof Sample);
}

// The timed loop as it was before the inputs were varied and the samples logged: both copies
// into one block, every call into one sample block.
void OneBlockRun(TIDCTFunction Kernel, std::span<const TTestData> Sets, TsdIntArray64& Wrksp) {
  const TIDCTFunction Call = Kernel;
  const TTestData* const Data = Sets.data();
  const size_t Count = Sets.size();
  TsdCoefBlock C;
  TsdIntArray64 Q;
  TsdSampleBlock S{};
  for (uint32_t Pass = 0; Pass < MAXNOOFRUNSSUB1; ++Pass) {
    for (size_t I = 0; I < Count; ++I) {
      std::memcpy(&C, &Data[I].Coef, sizeof(TsdCoefBlock));
      std::memcpy(&Q, &Data[I].Quant, sizeof(TsdIntArray64));
      Call(C, Q, S, Wrksp);
    }
  }
  benchmark::DoNotOptimize(S);
}

// The timed run before its calls were chained: varied inputs and the sample log, each call's
// mask from the seed and its number alone.
void UnchainedRun(TIDCTFunction Kernel, std::span<const TTestData> Sets, uint64_t Seed,
                  TsdSampleBlock* Log, TsdIntArray64& Wrksp) {
  const TIDCTFunction Call = Kernel;
  const TTestData* const Data = Sets.data();
  const size_t Count = Sets.size();
  alignas(16) TsdCoefBlock C;
  alignas(16) TsdIntArray64 Q;
  TsdSampleBlock* Out = Log;
  uint64_t Number = 0;
  for (uint32_t Pass = 0; Pass < MAXNOOFRUNSSUB1; ++Pass) {
    for (size_t I = 0; I < Count; ++I, ++Number, ++Out) {
      VaryCoefficients(Data[I].Coef, VariationMask(Seed, Number), C);
      std::memcpy(&Q, &Data[I].Quant, sizeof(TsdIntArray64));
      Call(C, Q, *Out, Wrksp);
    }
  }
}

// What a kernel that runs the whole chain itself, in its first call, must still do for each
// block: fold the samples eight back, vary its data set's coefficients by the mask and
// transform them; it saves the table's copy and the harness's call (here the transform is
// still a call, the best it could do is inline it).
void ChainedItself(TIDCTFunction Kernel, std::span<const TTestData> Sets, uint64_t Seed,
                   TsdSampleBlock* Log, TsdIntArray64& Wrksp) {
  const TTestData* const Data = Sets.data();
  const size_t Count = Sets.size();
  alignas(16) TsdCoefBlock C;
  TsdSampleBlock* Out = Log;
  uint64_t Number = 0;
  for (uint32_t Pass = 0; Pass < MAXNOOFRUNSSUB1; ++Pass) {
    for (size_t I = 0; I < Count; ++I, ++Number, ++Out) {
      const uint64_t Fold = Number >= CHAINLAG ? ChainFold(*(Out - CHAINLAG)) : 0;
      VaryCoefficients(Data[I].Coef, VariationMask(Seed ^ Fold, Number), C);
      Kernel(C, const_cast<TsdIntArray64&>(Data[I].Quant), *Out, Wrksp);
    }
  }
}

// BM_ChainItself/<loop>/<kernel>: ns per block of a built-in kernel timed as the harness runs
// it ("harness") and as the whole chain run by the kernel itself would be ("itself"): the
// most a kernel gains by taking the timed run into its first call. Run interleaved:
//   trelvik-harness-bench --benchmark_filter=BM_ChainItself --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true   (one line)
void BM_ChainItself(benchmark::State& State, bool Itself, TIDCTFunction Kernel) {
  const std::span<const TTestData> Sets(BenchmarkData());
  const std::span<TsdSampleBlock> Log = SampleLog();
  TsdIntArray64 Wrksp{};
  uint64_t Seed = 1;
  double Best = 1e300;
  for (auto _ : State) {
    const auto T0 = TClock::now();
    if (Itself)
      ChainedItself(Kernel, Sets, Seed++, Log.data(), Wrksp);
    else
      TimedRun<TTestData>(Kernel, Sets, Seed++, Log.data(), Wrksp);
    const double Run = SecondsSince(T0);
    State.SetIterationTime(Run);
    Best = std::min(Best, Run);
  }
  State.counters["ns_per_block"] = Best * 1e9 / static_cast<double>(CallsPerRun(Sets.size()));
}

enum class TLoop { OneBlock, Unchained, Chained };

// BM_FixedCost/<loop>/<kernel>: ns per block of one run over the benchmark data, the best of
// the iterations; "one_block" is the first loop, "unchained" the varied and logged run before
// its calls were chained, "timed_run" the runner's run now. For before and after side by side:
//   trelvik-harness-bench --benchmark_filter=BM_FixedCost --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true   (one line)
void BM_FixedCost(benchmark::State& State, TLoop Loop, TIDCTFunction Kernel) {
  const std::span<const TTestData> Sets(BenchmarkData());
  const std::span<TsdSampleBlock> Log = SampleLog();
  TsdIntArray64 Wrksp{};
  uint64_t Seed = 1;
  double Best = 1e300;
  for (auto _ : State) {
    const auto T0 = TClock::now();
    if (Loop == TLoop::Chained)
      TimedRun<TTestData>(Kernel, Sets, Seed++, Log.data(), Wrksp);
    else if (Loop == TLoop::Unchained)
      UnchainedRun(Kernel, Sets, Seed++, Log.data(), Wrksp);
    else
      OneBlockRun(Kernel, Sets, Wrksp);
    const double Run = SecondsSince(T0);
    State.SetIterationTime(Run);
    Best = std::min(Best, Run);
  }
  State.counters["ns_per_block"] = Best * 1e9 / static_cast<double>(CallsPerRun(Sets.size()));
}

// BM_WakeUpLatency: timing jobs over no data in a runner (trelvik-runner beside this program):
// each run's time as the program counts it is then only the wake-ups around it (SIGCONT to the
// runner running, its stop to this thread running again). Counters in microseconds.
void BM_WakeUpLatency(benchmark::State& State) {
  const TTestDataArray Validate(1), Empty;
  TRunnerData Data(Validate, Empty);
  TRunnerOptions Options;
  Options.RunnerPath = ProgramDir() + "/trelvik-runner";
  Options.KernelName = "InverseDCT_Ref_Pas_1_a";
  TKernelRunner Runner(Data, Options);
  std::vector<double> Us;
  for (auto _ : State) {
    const TTimingOutcome T = Runner.Time();
    if (!T.Ok) {
      State.SkipWithError(T.Reason.c_str());
      return;
    }
    for (const int64_t Ticks : T.Ticks) Us.push_back(static_cast<double>(Ticks) / 1e3);
    State.SetIterationTime(static_cast<double>(T.Ticks[0] + T.Ticks[1]) / 1e9);
  }
  std::sort(Us.begin(), Us.end());
  State.counters["min_us"] = Us.front();
  State.counters["median_us"] = Us[Us.size() / 2];
  State.counters["p99_us"] = Us[Us.size() * 99 / 100];
  State.counters["max_us"] = Us.back();
}

// The calls the seven tests make for one kernel, on data in place: test 1 and 5 one block
// each with the reference, test 4 one block, tests 2 and 3 the validation data (3 with the
// reference), tests 6 and 7 the benchmark data (7 with the reference).
void ValidationCompute(TIDCTFunction Kernel, TTestDataArray& Validate, TTestDataArray& Bench) {
  TsdSampleBlock Sample{};
  TsdIntArray64 Wrksp{};
  TTestData One = Bench.front();
  for (int I = 0; I < 2; ++I) {  // tests 1 and 5
    InverseDCT_Ref_Pas_1_a(One.Coef, One.Quant, Sample, Wrksp);
    Kernel(One.Coef, One.Quant, Sample, Wrksp);
  }
  Kernel(One.Coef, One.Quant, Sample, Wrksp);  // test 4
  for (TTestDataArray* Sets : {&Validate, &Bench}) {
    for (TTestData& D : *Sets) Kernel(D.Coef, D.Quant, Sample, Wrksp);  // tests 2 and 6
    for (TTestData& D : *Sets) {                                        // tests 3 and 7
      InverseDCT_Ref_Pas_1_a(D.Coef, D.Quant, Sample, Wrksp);
      Kernel(D.Coef, D.Quant, Sample, Wrksp);
    }
  }
  benchmark::DoNotOptimize(Sample);
}

void BM_ValidateAll(benchmark::State& State) {
  // Every built-in kernel in a runner of its own (trelvik-runner beside this program), as the
  // program runs them.
  TProgramState Program;
  RegisterKernelModules(Program.Registry);
  IdentifyProcessor(Program);
  RegisterRunnerKernels(Program);
  // A headless window in a scratch directory, so the run log lands there.
  char Scratch[] = "/tmp/trelvik-harness-bench-XXXXXX";
  if (mkdtemp(Scratch) == nullptr) {
    State.SkipWithError("no scratch directory");
    return;
  }
  const auto OldCwd = std::filesystem::current_path();
  std::filesystem::current_path(Scratch);
  TLinuxOSServices OS;
  TConsoleDialogs Dialogs;
  THeadlessWindow Window(Dialogs);
  TPlatform Platform(OS, Dialogs, Window, TSettingsFile(Scratch));
  TMainForm Form(Platform, Program);
  Form.FormCreate();
  TTestDataArray Validate = *Program.ValidateDataSet;
  TTestDataArray Bench = *Program.BenchmarkDataSet;
  Form.AppendRunLog("warm-up.txt", "validation");

  TValidationContext Context;
  Context.Reference = InverseDCT_Ref_Pas_1_a;
  Context.ValidateData = &*Program.ValidateDataSet;
  Context.BenchmarkData = &*Program.BenchmarkDataSet;
  double BestAll = 1e300, BestCompute = 1e300, BestTests = 1e300, BestLog = 1e300;
  for (auto _ : State) {
    Form.ReportRichEdit.Clear();
    auto T0 = TClock::now();
    Form.ValidateAllButtonClick(&Form.ValidateAllButton);
    const double All = SecondsSince(T0);

    T0 = TClock::now();
    Platform.RunOnWorker([&] {
      for (const TFunctionEntry& E : Program.Registry.FunctionArray)
        ValidationCompute(E.FunctionPointer, Validate, Bench);
    });
    const double Compute = SecondsSince(T0);

    // Where the rest goes: the seven tests themselves, and the run log.
    T0 = TClock::now();
    Platform.RunOnWorker([&] {
      for (const TFunctionEntry& E : Program.Registry.FunctionArray) {
        Context.Kernel = E.FunctionPointer;
        benchmark::DoNotOptimize(trelvik::Validate(Context));
      }
    });
    const double Tests = SecondsSince(T0);
    T0 = TClock::now();
    Form.AppendRunLog("log-only.txt", "validation");
    const double Log = SecondsSince(T0);

    State.SetIterationTime(All);
    BestAll = std::min(BestAll, All);
    BestCompute = std::min(BestCompute, Compute);
    BestTests = std::min(BestTests, Tests);
    BestLog = std::min(BestLog, Log);
  }
  int Passed = 0;
  for (const std::string& L : Form.ReportRichEdit.Lines()) Passed += L.ends_with("Passed") ? 1 : 0;
  State.counters["kernels_passed"] = Passed;
  State.counters["validate_all_ms"] = BestAll * 1e3;
  State.counters["compute_ms"] = BestCompute * 1e3;
  State.counters["tests_ms"] = BestTests * 1e3;
  State.counters["log_ms"] = BestLog * 1e3;
  State.counters["ratio"] = BestAll / BestCompute;
  std::filesystem::current_path(OldCwd);
  std::filesystem::remove_all(Scratch);
}

}  // namespace
}  // namespace trelvik

int main(int argc, char** argv) {
  using namespace trelvik;
  if (bench::AnsweredHelpOrVersion(
          argc, argv, "trelvik-harness-bench",
          "Usage: trelvik-harness-bench [benchmark options]\n"
          "What the timing harness and Validate All cost beyond the work they must do, on the\n"
          "data files beside the program: BM_HarnessVsParts, BM_FixedCost, BM_WakeUpLatency,\n"
          "BM_ValidateAll (choose with --benchmark_filter=).\n\n",
          benchmark::PrintDefaultHelp))
    return 0;
  benchmark::Initialize(&argc, argv);
  try {
    // A missing or damaged data file ends the run before anything is measured.
    BenchmarkData();
    LoadTestDataFile(ProgramDir() + "/" + VALIDATEDATAFILENAME);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "trelvik-harness-bench needs the data files beside it: %s\n", E.what());
    return 1;
  }
  TFunctionRegistry BuiltIn;
  RegisterKernelModules(BuiltIn);
  // What the harness costs in this process; Validate All runs the kernels in their runners, as
  // the program does, and trelvik-runner-bench measures the runners alone.
  for (const TFunctionEntry& E : BuiltIn.FunctionArray) {
    benchmark::RegisterBenchmark(("BM_HarnessVsParts/" + E.FunctionName).c_str(), BM_HarnessVsParts,
                                 E.FunctionPointer)
        ->UseManualTime()
        ->Iterations(8)
        ->Unit(benchmark::kMillisecond);
  }
  for (const auto& [Loop, LoopName] :
       {std::pair{TLoop::OneBlock, "one_block"}, std::pair{TLoop::Unchained, "unchained"},
        std::pair{TLoop::Chained, "timed_run"}}) {
    for (const auto& [Name, Kernel] :
         {std::pair{"does_nothing", &DoesNothing}, std::pair{"only_writes", &OnlyWrites}}) {
      benchmark::RegisterBenchmark((std::string("BM_FixedCost/") + LoopName + "/" + Name).c_str(),
                                   BM_FixedCost, Loop, Kernel)
          ->UseManualTime()
          ->Iterations(20)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const TFunctionEntry& E : BuiltIn.FunctionArray) {
    for (const bool Itself : {false, true}) {
      benchmark::RegisterBenchmark(
          (std::string("BM_ChainItself/") + (Itself ? "itself/" : "harness/") + E.FunctionName)
              .c_str(),
          BM_ChainItself, Itself, E.FunctionPointer)
          ->UseManualTime()
          ->Iterations(5)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("BM_WakeUpLatency", BM_WakeUpLatency)
      ->UseManualTime()
      ->Iterations(200)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_ValidateAll", BM_ValidateAll)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  FinalizeModules();
  return 0;
}
