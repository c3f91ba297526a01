/*
 * Times several kernels in interleaved repetitions and works out the statistics only after the
 * last job, from the stored ticks. Clock pairs taken before, between and after the repetitions
 * give the cycle rate and go into the conditions report, together with system snapshots when a
 * reader is set. An exception from a job or from the clock ends the measurement without a partial
 * result.
 */
#include "benchmark/TimingStatistics.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define TRELVIK_HAVE_TSC 1
#else
#define TRELVIK_HAVE_TSC 0
#endif

#include "base/Exceptions.h"

namespace trelvik {
namespace {

int64_t Now() {
  int64_t Count = 0;
  if (QueryMonotonicCounter(Count) != 0) throw EOSError("QueryPerformanceCounter failed");
  return Count;
}

TClockPair ReadClocks() {
  TClockPair P;
#if TRELVIK_HAVE_TSC
  P.Tsc = __rdtsc();
#endif
  P.MonotonicNs = Now();
  return P;
}

}  // namespace

TTimingStatistics MeasureTimingStatistics(std::span<const TTimingKernel> Kernels,
                                          const TTimingOptions& Options) {
  const int64_t Begin = Now();
  const size_t K = Kernels.size();
  const uint32_t R = Options.Repetitions;
  TTimingStatistics Result;

  // Everything the repetitions write is allocated here, before the first job.
  std::vector<std::vector<int64_t>> Ticks(K, std::vector<int64_t>(R, 0));
  std::vector<TClockPair> Readings;
  // One reading comes before the first repetition and one after each, so R + 1 slots keep
  // push_back from reallocating between jobs.
  Readings.reserve(size_t{R} + 1);
  TConditionsInput Conditions;
  Conditions.Repetitions = R;
  Conditions.HaveTsc = TRELVIK_HAVE_TSC != 0;
  Conditions.TscInvariant = Options.TscInvariant;
  if (Options.Reader) {
    Conditions.Start = TakeConditionsSnapshot(Options.Reader, Options.Root);
    if (Options.OwnProcesses)
      Conditions.Start.OwnTicks =
          MeasurementTicks(Options.Reader, Options.Root, Options.OwnProcesses());
  }

  int64_t JobNs = 0;
  Readings.push_back(ReadClocks());
  for (uint32_t Rep = 0; Rep < R; ++Rep) {
    for (size_t Pos = 0; Pos < K; ++Pos) {
      // With K = 3, repetition 1 runs kernels 1, 2, 0. Ticks are filed under the kernel's own
      // index, so the rotation never changes the order of the results.
      const size_t Kernel = (Rep + Pos) % K;
      const int64_t T0 = Now();
      Ticks[Kernel][Rep] = Kernels[Kernel].Job();
      JobNs += Now() - T0;
    }
    Readings.push_back(ReadClocks());
  }
  if (Options.Reader) {
    Conditions.End = TakeConditionsSnapshot(Options.Reader, Options.Root, Conditions.Start.StatCpu);
    if (Options.OwnProcesses)
      Conditions.End.OwnTicks =
          MeasurementTicks(Options.Reader, Options.Root, Options.OwnProcesses());
  }

  // Reference cycles are the time-stamp counter's rate over the whole run, applied to the
  // timed ticks, so cycles and nanoseconds describe the same interval.
  std::optional<double> TscPerNs;
  // Unless all of this holds, TscPerNs stays empty, the label stays "unknown" and no kernel gets a
  // cycle count. Zero repetitions leave a single reading, which gives no interval.
  if (Conditions.HaveTsc && Options.TscInvariant && Readings.size() >= 2) {
    const double Hz = TscHz(Readings.front(), Readings.back());
    if (Hz > 0) {
      TscPerNs = Hz / 1e9;
      Result.CyclesLabel = "reference cycles";
    }
  }

  std::vector<std::vector<double>> Samples(K);
  const double NsPerTick = 1e9 / static_cast<double>(Options.Frequency);
  for (size_t I = 0; I < K; ++I) {
    TKernelTiming T;
    T.Name = Kernels[I].Name;
    for (int64_t Count : Ticks[I])
      T.NsPerBlock.push_back(static_cast<double>(Count) * NsPerTick / Options.BlocksPerRun);
    T.MedianNs = Median(T.NsPerBlock);
    T.MadNs = MedianAbsoluteDeviation(T.NsPerBlock);
    T.Interval = MedianConfidenceInterval(T.NsPerBlock);
    if (TscPerNs) T.MedianCycles = T.MedianNs * *TscPerNs;
    Samples[I] = T.NsPerBlock;
    Result.Kernels.push_back(std::move(T));
  }
  Result.Ranking = RankByMedian(Samples, Options.Alpha);
  // Moved only now, because the cycle rate above still needed the first and last readings.
  Conditions.Readings = std::move(Readings);
  Result.Conditions = AssessConditions(Conditions);
  Result.JobNs = JobNs;
  Result.TotalNs = Now() - Begin;
  return Result;
}

}  // namespace trelvik
