// What running kernels in a runner process costs against calling them in this process, on the
// data files beside the program:
//   trelvik-runner-bench [--benchmark_filter=...]
// BM_ValidateAll/in_process and BM_ValidateAll/in_runner: the seven tests of every built-in
// kernel (a fresh runner per kernel in the second). BM_Time/...: one timing job of the
// reference, in this process and in a runner (its ticks as the runner measured them, and the
// wall time of the job around them).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "BenchCommandLine.h"
#include "base/FileSystem.h"
#include "benchmark/TimingHarness.h"
#include "idct/ReferenceKernel.h"
#include "registry/FunctionRegistry.h"
#include "runner/client/KernelRunner.h"
#include "validation/TestData.h"
#include "validation/Validation.h"

namespace trelvik {
namespace {

struct TData {
  TTestDataArray Validate;
  TTestDataArray Benchmark;
};

const TData& Data() {
  static const TData data = [] {
    const std::string dir = ProgramDirectory(ProgramFileName());
    return TData{LoadTestDataFile(dir + "/" + VALIDATEDATAFILENAME),
                 LoadTestDataFile(dir + "/" + BENCHMARKDATAFILENAME)};
  }();
  return data;
}

std::vector<TKernelExport> Kernels() {
  std::vector<TKernelExport> all;
  for (const auto& module : BuiltInKernelModules())
    for (const TKernelExport& k : module) all.push_back(k);
  return all;
}

void BM_ValidateAll(benchmark::State& State, bool InRunner) {
  const TData& data = Data();
  TRunnerData shared(data.Validate, data.Benchmark);
  // The reference's samples are the same for every kernel; the program computes them once.
  const auto validateRef = ReferenceSamples(InverseDCT_Ref_Pas_1_a, data.Validate);
  const auto benchmarkRef = ReferenceSamples(InverseDCT_Ref_Pas_1_a, data.Benchmark);
  for (auto _ : State) {
    TRandomGenerator random;
    int passed = 0;
    for (const TKernelExport& k : Kernels()) {
      TValidationContext c;
      c.Kernel = k.Function;
      c.Reference = InverseDCT_Ref_Pas_1_a;
      c.ValidateData = &data.Validate;
      c.BenchmarkData = &data.Benchmark;
      c.Random = &random;
      c.ValidateReference = &validateRef;
      c.BenchmarkReference = &benchmarkRef;
      if (InRunner) {
        TRunnerOptions o;
        o.KernelName = k.Name;
        TKernelRunner runner(shared, o);
        c.Calls = &runner;
        passed += Validate(c) ? 1 : 0;
      } else {
        passed += Validate(c) ? 1 : 0;
      }
    }
    State.counters["kernels_passed"] = passed;
  }
}

void BM_TimeInProcess(benchmark::State& State) {
  const TData& data = Data();
  TMonotonicTickCounter counter;
  for (auto _ : State) {
    int64_t ticks[NOOFRERUNS];
    const auto r = SubBenchmark1<TTestData>(InverseDCT_Ref_Pas_1_a, data.Benchmark, counter,
                                            TMonotonicTickCounter::Frequency, ticks);
    benchmark::DoNotOptimize(r.Score);
    State.counters["best_run_ms"] = static_cast<double>(std::min(ticks[0], ticks[1])) / 1e6;
  }
}

void BM_TimeInRunner(benchmark::State& State) {
  const TData& data = Data();
  TRunnerData shared(data.Validate, data.Benchmark);
  for (auto _ : State) {
    TRunnerOptions o;
    o.KernelName = "InverseDCT_Ref_Pas_1_a";
    TKernelRunner runner(shared, o);
    const TTimingOutcome t = runner.Time();
    if (!t.Ok) State.SkipWithError(t.Reason.c_str());
    State.counters["best_run_ms"] = static_cast<double>(std::min(t.Ticks[0], t.Ticks[1])) / 1e6;
  }
}

}  // namespace
}  // namespace trelvik

int main(int argc, char** argv) {
  using namespace trelvik;
  if (bench::AnsweredHelpOrVersion(
          argc, argv, "trelvik-runner-bench",
          "Usage: trelvik-runner-bench [benchmark options]\n"
          "Kernels in runner processes against kernels in this process, on the data files\n"
          "beside the program: BM_ValidateAll/in_process and /in_runner (the seven tests of\n"
          "every built-in kernel), BM_Time/in_process and /in_runner (one timing job of the\n"
          "reference).\n\n",
          benchmark::PrintDefaultHelp))
    return 0;
  benchmark::RegisterBenchmark("BM_ValidateAll/in_process", BM_ValidateAll, false)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("BM_ValidateAll/in_runner", BM_ValidateAll, true)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("BM_Time/in_process", BM_TimeInProcess)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("BM_Time/in_runner", BM_TimeInRunner)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
