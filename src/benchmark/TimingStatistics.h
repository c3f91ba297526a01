#pragma once
// Repeated timing of several kernels: each kernel's timing job is run Repetitions times,
// interleaved across the kernels, and the samples become medians with their spread and
// confidence intervals, a ranking with ties, and the sentences that say when the measurement
// cannot be trusted. The score of a single measurement (best of NOOFRERUNS runs) is untouched:
// a job is exactly that measurement.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "benchmark/MeasurementConditions.h"
#include "benchmark/Statistics.h"
#include "benchmark/TimingHarness.h"
#include "idct/IDCTTypes.h"

namespace trelvik {

struct TTimingKernel {
  std::string Name;
  // Runs one timing job and returns the ticks of one run of MAXNOOFRUNSSUB1 passes over the
  // benchmark data, at TTimingOptions::Frequency. Whatever it raises ends the measurement.
  std::function<int64_t()> Job;
};

constexpr uint32_t DEFAULTTIMINGREPETITIONS = 10;

struct TTimingOptions {
  uint32_t Repetitions = DEFAULTTIMINGREPETITIONS;
  double Alpha = 0.05;  // a neighbour pair with p >= Alpha is a tie
  int64_t Frequency = MonotonicFrequency;
  double BlocksPerRun = 0;    // kernel calls in one run: MAXNOOFRUNSSUB1 x data sets
  bool TscInvariant = false;  // from CPU identification; enables reference cycles
  // How the system is looked at before and after the run; empty: not at all (no condition
  // warnings beyond the repetition count).
  TFileReader Reader;
  std::string Root;  // prefix of /proc and /sys for Reader
  // The processes besides this one whose time is the measurement's own (its runners alive when
  // asked, at the start and at the end; those ended meanwhile count as this process's reaped
  // children). Empty: none.
  std::function<std::vector<int>()> OwnProcesses;
};

struct TKernelTiming {
  std::string Name;
  std::vector<double> NsPerBlock;  // one per repetition, in repetition order
  double MedianNs = 0;
  double MadNs = 0;  // raw, unscaled
  TMedianInterval Interval;
  // Median cycles per block of the kind TTimingStatistics::CyclesLabel names; empty when
  // unknown.
  std::optional<double> MedianCycles;
};

struct TTimingStatistics {
  std::vector<TKernelTiming> Kernels;  // in the order given
  TRanking Ranking;                    // its Index is into Kernels
  // "reference cycles": time-stamp counter ticks (invariant counter), the nominal clock, not
  // the core's; "unknown" otherwise.
  std::string CyclesLabel = "unknown";
  TConditionsReport Conditions;
  int64_t JobNs = 0;    // spent inside the job calls
  int64_t TotalNs = 0;  // the whole measurement, statistics and system reads included
};

// Repetition R (from 0) runs the kernels in the order given, rotated by R: kernel R mod K goes
// first. Every repetition visits every kernel, so a slow phase of the machine hits all of
// them alike; the rotation keeps any kernel from always following the same neighbour (whose
// cache and branch-predictor state it inherits) or always coming first after the system reads.
TTimingStatistics MeasureTimingStatistics(std::span<const TTimingKernel> Kernels,
                                          const TTimingOptions& Options);

// The timing job of the harness for one kernel: SubBenchmark1 over Data, returning the best
// of its NOOFRERUNS runs (the run its score comes from). Data and Counter must outlive the job.
template <class TData>
std::function<int64_t()> HarnessJob(TIDCTFunction Kernel, std::span<const TData> Data,
                                    TTickCounter& Counter, int64_t Frequency) {
  return [Kernel, Data, &Counter, Frequency, Ticks = std::array<int64_t, NOOFRERUNS>{}]() mutable {
    SubBenchmark1<TData>(Kernel, Data, Counter, Frequency, Ticks);
    return *std::min_element(Ticks.begin() + (FIRSTRESULTTOUSE - 1), Ticks.end());
  };
}

}  // namespace trelvik
