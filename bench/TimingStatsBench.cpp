// The repeated-timing statistics on the built-in kernels and the benchmark data file beside
// the program (the build makes it in bin/):
//   trelvik-stats-bench [repetitions] [--no-pin]
// Runs the measurement twice (default 10 repetitions per kernel) and prints, for each run, the
// kernels' medians with spread and interval, the ranking with its ties, the resolution and the
// warnings; then whether the two rankings agree up to ties, and the overhead of the driver:
// its wall time beyond the job calls it makes, and against the same job calls in a plain loop.
// The thread is pinned to the CPU it starts on, so "the CPU in use" stays one CPU.

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchCommandLine.h"
#include "benchmark/TimingStatistics.h"
#include "registry/FunctionRegistry.h"
#include "sysinfo/SysInfoPlatform.h"
#include "validation/TestData.h"

namespace trelvik {
namespace {

std::string ProgramDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// CPUID leaf 0x80000007, EDX bit 8: the counter runs at one rate in every power state.
bool TscInvariant() {
  TSysInfoPlatform& P = SysInfoPlatform();
  if (!P.CpuidAvailable() || P.Cpuid(0x80000000, 0).EAX < 0x80000007) return false;
  return (P.Cpuid(0x80000007, 0).EDX & (1u << 8)) != 0;
}

int PinToCurrentCpu() {
  const int Cpu = sched_getcpu();
  if (Cpu < 0) return -1;
  cpu_set_t Set;
  CPU_ZERO(&Set);
  CPU_SET(static_cast<size_t>(Cpu), &Set);
  return pthread_setaffinity_np(pthread_self(), sizeof Set, &Set) == 0 ? Cpu : -1;
}

void PrintRun(int Run, const TTimingStatistics& S) {
  std::printf("\nRun %d: %zu kernels, cycles are %s\n", Run, S.Kernels.size(),
              S.CyclesLabel.c_str());
  std::printf("  %-4s %-34s %10s %8s %21s %10s %9s %-6s\n", "rank", "kernel", "median ns", "MAD",
              "95% CI of median", "cycles", "p", "");
  int Rank = 0;
  for (const TRankedEntry& E : S.Ranking.Entries) {
    if (!E.TieWithPrevious) ++Rank;
    const TKernelTiming& K = S.Kernels[E.Index];
    const bool First = &E == &S.Ranking.Entries.front();
    char Cycles[32] = "unknown";
    if (K.MedianCycles) std::snprintf(Cycles, sizeof Cycles, "%.2f", *K.MedianCycles);
    char P[32] = "";
    if (!First) std::snprintf(P, sizeof P, "%.2g", E.P);
    std::printf("  %-4d %-34s %10.3f %8.3f [%8.3f, %8.3f] %10s %9s %-6s\n", Rank, K.Name.c_str(),
                K.MedianNs, K.MadNs, K.Interval.Low, K.Interval.High, Cycles, P,
                E.TieWithPrevious ? "tie" : "");
  }
  if (S.Ranking.Resolution)
    std::printf("  resolution: %.2f%% (smallest step the U test called significant)\n",
                100 * *S.Ranking.Resolution);
  else
    std::printf("  resolution: none (no step was significant)\n");
  const TMedianInterval& I = S.Kernels.front().Interval;
  std::printf("  interval: order statistics %zu..%zu, coverage %.4f\n", I.LowOrder, I.HighOrder,
              I.Coverage);
  for (const std::string& W : S.Conditions.Warnings) std::printf("  warning: %s\n", W.c_str());
  for (const std::string& N : S.Conditions.Notes) std::printf("  note: %s\n", N.c_str());
  std::printf("  overhead: %.3f%% (driver wall %.3f s, inside the jobs %.3f s)\n",
              100.0 * static_cast<double>(S.TotalNs - S.JobNs) / static_cast<double>(S.JobNs),
              static_cast<double>(S.TotalNs) * 1e-9, static_cast<double>(S.JobNs) * 1e-9);
}

}  // namespace
}  // namespace trelvik

int main(int argc, char** argv) {
  using namespace trelvik;
  if (bench::AnsweredHelpOrVersion(
          argc, argv, "trelvik-stats-bench",
          "Usage: trelvik-stats-bench [REPETITIONS] [--no-pin]\n"
          "The repeated-timing statistics on the built-in kernels and the benchmark data file\n"
          "beside the program: the measurement twice (REPETITIONS per kernel, default 10), each\n"
          "run's medians, spread, intervals, ranking with ties, resolution and warnings; whether\n"
          "the two rankings agree up to ties; the driver's overhead. The thread is pinned to the\n"
          "CPU it starts on unless --no-pin.\n"))
    return 0;
  uint32_t Repetitions = DEFAULTTIMINGREPETITIONS;
  bool Pin = true;
  for (int I = 1; I < argc; ++I) {
    if (std::strcmp(argv[I], "--no-pin") == 0)
      Pin = false;
    else
      Repetitions = static_cast<uint32_t>(std::strtoul(argv[I], nullptr, 10));
  }
  TTestDataArray Sets;
  try {
    Sets = LoadTestDataFile(ProgramDir() + "/" + BENCHMARKDATAFILENAME);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "trelvik-stats-bench needs the benchmark data file beside it: %s\n",
                 E.what());
    return 1;
  }
  TFunctionRegistry Registry;
  for (auto& M : BuiltInKernelModules()) Registry.RegisterKernelModule(M);
  Registry.SortFunctionArray();

  const int Cpu = Pin ? PinToCurrentCpu() : -1;
  TMonotonicTickCounter Counter;
  std::vector<TTimingKernel> Kernels;
  for (const TFunctionEntry& E : Registry.FunctionArray)
    Kernels.push_back(
        {E.FunctionName, HarnessJob<TTestData>(E.FunctionPointer, std::span<const TTestData>(Sets),
                                               Counter, TMonotonicTickCounter::Frequency)});
  TTimingOptions Options;
  Options.Repetitions = Repetitions;
  Options.BlocksPerRun = double{MAXNOOFRUNSSUB1} * static_cast<double>(Sets.size());
  Options.TscInvariant = TscInvariant();
  Options.Reader = SystemFileReader();
  std::printf("%zu kernels, %zu data sets, %u repetitions, %s, invariant TSC: %s\n", Kernels.size(),
              Sets.size(), Repetitions,
              Cpu >= 0 ? ("pinned to CPU " + std::to_string(Cpu)).c_str() : "not pinned",
              Options.TscInvariant ? "yes" : "no");

  const TTimingStatistics First = MeasureTimingStatistics(Kernels, Options);
  PrintRun(1, First);
  const TTimingStatistics Second = MeasureTimingStatistics(Kernels, Options);
  PrintRun(2, Second);

  // The same job calls in the same order with nothing around them.
  const auto T0 = std::chrono::steady_clock::now();
  int64_t Sink = 0;
  for (uint32_t Rep = 0; Rep < Repetitions; ++Rep)
    for (size_t Pos = 0; Pos < Kernels.size(); ++Pos)
      Sink += Kernels[(Rep + Pos) % Kernels.size()].Job();
  const double Plain = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();

  std::printf("\nrankings agree up to ties: %s\n",
              RankingsAgreeUpToTies(First.Ranking, Second.Ranking) ? "yes" : "NO");
  std::printf("smallest possible p with %u per side: %.3g\n", Repetitions,
              SmallestTwoSidedP(Repetitions, Repetitions));
  std::printf(
      "plain loop of the same jobs: %.3f s; driver runs %.3f s and %.3f s (%+.2f%%, %+.2f%%)\n",
      Plain, static_cast<double>(First.TotalNs) * 1e-9, static_cast<double>(Second.TotalNs) * 1e-9,
      100 * (static_cast<double>(First.TotalNs) * 1e-9 / Plain - 1),
      100 * (static_cast<double>(Second.TotalNs) * 1e-9 / Plain - 1));
  return Sink < 0 ? 2 : 0;
}
