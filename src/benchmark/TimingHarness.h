#pragma once
// The timing harness: times one kernel over the benchmark data and turns the best run into a
// score (lower is faster). Pure: the kernel, the data, the counter and its frequency are
// arguments; nothing here knows the window.

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>

#include "base/Clock.h"
#include "base/Exceptions.h"
#include "base/KernelGuard.h"
#include "benchmark/TimedRun.h"
#include "idct/IDCTTypes.h"

namespace trelvik {

// Timed runs per kernel; only the best counts, so a run disturbed by the system is discarded.
constexpr uint32_t NOOFRERUNS = 2;
// Number (counted from 1) of the first run whose time counts.
constexpr uint32_t FIRSTRESULTTOUSE = 1;
// Factor from the best run's seconds to the score.
constexpr double SUBBENCH1SCALE = 300.0;
// What a score is, for the window's hint and --help. A run of 100 passes over 20,000 blocks
// taking n ns per block lasts 2 x 10^6 x n ns, so its score is 300 x 2 x 10^-3 x n = 0.6 x n.
inline constexpr const char* SCOREMEANING =
    "Score: the best of two timed runs of 100 passes over the benchmark data, in seconds,\n"
    "times 300; lower is faster (with the data file's 20,000 blocks, 0.6 x ns per block).";

// A steadily rising tick counter at a fixed frequency.
class TTickCounter {
 public:
  virtual ~TTickCounter() = default;
  // Reads the current count into Count; false when the counter cannot be read.
  virtual bool QueryPerformanceCounter(int64_t& Count) = 0;
};

// The operating system's monotonic counter, in nanoseconds.
class TMonotonicTickCounter final : public TTickCounter {
 public:
  static constexpr int64_t Frequency = MonotonicFrequency;
  bool QueryPerformanceCounter(int64_t& Count) override;
};

// Rounds to the nearest whole number, a half to the even neighbour (2.5 -> 2, 3.5 -> 4).
double BankersRound(double Value);

// The score from the stored tick counts: the smallest count of runs FIRSTRESULTTOUSE to
// NOOFRERUNS (only a strictly smaller count replaces the minimum), in seconds, times
// SUBBENCH1SCALE, rounded. Raises EOSError "QueryPerformanceFrequency failed" for a frequency
// that is not positive, since no time can be derived from it.
double ScoreFromTicks(std::span<const int64_t> NoOfTicksArray, int64_t Frequency);

struct TSubBenchmarkResult {
  double Score = 0;           // whole number
  bool KernelCalled = false;  // false over empty data: no sample was produced
  uint8_t Sample1 = 0;        // sample 1 of the last call's output (of the last run)
};

namespace timing_detail {
[[noreturn]] void RaiseCounterFailed();
[[noreturn]] void RaiseWrappedAround();
[[noreturn]] void RaiseTicksArrayTooSmall();
}  // namespace timing_detail

// Times Kernel over BenchmarkData in this process, the runs as the runner makes them: NOOFRERUNS
// TimedRuns, run J with the seed Seeds[J - 1] (J when Seeds is empty) between two counter reads,
// each call writing its samples into Log (at least CallsPerRun blocks; made here when empty).
// The workspace is cleared once before the first run and then carries over from call to call.
// Run J stores its ticks at NoOfTicksArray[J - 1] (at least NOOFRERUNS entries). Nothing here
// checks the samples: the program's timing is the runner's, which does (this is for tests and
// benchmarks of the harness itself).
//
// Raises EOSError "QueryPerformanceCounter failed", Exception "Tick counter wrapped around",
// whatever the kernel raises, and EExternal for a hardware fault inside the kernel (the whole
// measurement runs under one guard, so the calls themselves carry no guard cost).
//
// TData is any type with members Coef (TsdCoefBlock layout) and Quant (TsdIntArray64 layout).
template <class TData>
TSubBenchmarkResult SubBenchmark1(TIDCTFunction Kernel, std::span<const TData> BenchmarkData,
                                  TTickCounter& Counter, int64_t Frequency,
                                  std::span<int64_t> NoOfTicksArray,
                                  std::span<TsdSampleBlock> Log = {},
                                  std::span<const uint64_t> Seeds = {}) {
  static_assert(std::is_trivially_copyable_v<TData>);
  if (NoOfTicksArray.size() < NOOFRERUNS) timing_detail::RaiseTicksArrayTooSmall();
  // A run's calls fit the address space: the log holds a block for each.
  const size_t Calls = static_cast<size_t>(CallsPerRun(BenchmarkData.size()));
  std::unique_ptr<TsdSampleBlock[]> Own;
  if (Log.size() < Calls) {
    // Written once now, so that no page of it is first touched while a run is timed.
    Own.reset(new TsdSampleBlock[Calls]());
    Log = std::span<TsdSampleBlock>(Own.get(), Calls);
  }
  TsdIntArray64 Wrksp{};

  Guarded([&] {
    for (uint32_t J = 1; J <= NOOFRERUNS; ++J) {
      const uint64_t Seed = Seeds.size() >= J ? Seeds[J - 1] : J;
      int64_t StartCount = 0;
      int64_t EndCount = 0;
      if (!Counter.QueryPerformanceCounter(StartCount)) timing_detail::RaiseCounterFailed();
      TimedRun<TData>(Kernel, BenchmarkData, Seed, Log.data(), Wrksp);
      if (!Counter.QueryPerformanceCounter(EndCount)) timing_detail::RaiseCounterFailed();
      const int64_t NoOfTicks = EndCount - StartCount;
      if (NoOfTicks < 0) timing_detail::RaiseWrappedAround();
      NoOfTicksArray[J - 1] = NoOfTicks;
    }
  });

  TSubBenchmarkResult Result;
  Result.KernelCalled = Calls > 0;
  if (Calls > 0) Result.Sample1 = Log[Calls - 1][1];
  Result.Score = ScoreFromTicks(NoOfTicksArray.first(NOOFRERUNS), Frequency);
  return Result;
}

}  // namespace trelvik
