#pragma once
// The timing harness: times one kernel over the benchmark data and turns the best run into a
// score (lower is faster). Pure: the kernel, the data, the counter and its frequency are
// arguments; nothing here knows the window.

#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "base/Clock.h"
#include "base/Exceptions.h"
#include "base/KernelGuard.h"
#include "idct/IDCTTypes.h"

namespace trelvik {

// Timed runs per kernel; only the best counts, so a run disturbed by the system is discarded.
constexpr uint32_t NOOFRERUNS = 2;
// Number (counted from 1) of the first run whose time counts.
constexpr uint32_t FIRSTRESULTTOUSE = 1;
// Passes over the whole benchmark data in one timed run.
constexpr uint32_t MAXNOOFRUNSSUB1 = 100;
// Factor from the best run's seconds to the score.
constexpr double SUBBENCH1SCALE = 300.0;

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
  uint8_t Sample1 = 0;        // sample 1 of the last call's output
};

namespace timing_detail {
[[noreturn]] void RaiseCounterFailed();
[[noreturn]] void RaiseWrappedAround();
[[noreturn]] void RaiseTicksArrayTooSmall();
}  // namespace timing_detail

// Times Kernel over BenchmarkData: NOOFRERUNS runs of MAXNOOFRUNSSUB1 passes, each pass copying
// every data set's Coef and Quant into the one coefficient block and quantisation table and
// calling the kernel. Between the two counter reads of a run nothing else happens. Sample and
// workspace are cleared once before the first run and then carry over from call to call. Run J
// stores its ticks at NoOfTicksArray[J - 1] (at least NOOFRERUNS entries).
//
// Raises EOSError "QueryPerformanceCounter failed", Exception "Tick counter wrapped around",
// whatever the kernel raises, and EExternal for a hardware fault inside the kernel (the whole
// measurement runs under one guard, so the calls themselves carry no guard cost).
//
// TData is any type with members Coef (TsdCoefBlock layout) and Quant (TsdIntArray64 layout).
//
// LastPass, when given (one block per data set), receives the samples of the last timed pass:
// its calls write there instead of the one sample block, so the caller can check what the
// kernel computed while it was timed.
template <class TData>
TSubBenchmarkResult SubBenchmark1(TIDCTFunction Kernel, std::span<const TData> BenchmarkData,
                                  TTickCounter& Counter, int64_t Frequency,
                                  std::span<int64_t> NoOfTicksArray,
                                  TsdSampleBlock* LastPass = nullptr) {
  static_assert(sizeof(TData::Coef) == sizeof(TsdCoefBlock));
  static_assert(sizeof(TData::Quant) == sizeof(TsdIntArray64));
  static_assert(std::is_trivially_copyable_v<TData>);
  if (NoOfTicksArray.size() < NOOFRERUNS) timing_detail::RaiseTicksArrayTooSmall();

  // Reused by every call of the measurement.
  TsdCoefBlock Coef;
  TsdIntArray64 Quant;
  TsdSampleBlock Sample{};
  TsdIntArray64 Wrksp{};
  bool Called = false;

  Guarded([&] {
    // Locals, not the closure's captures: the closure escapes to the guard, so every capture
    // would be reloaded after each opaque kernel call.
    const TIDCTFunction Call = Kernel;
    const TData* const Sets = BenchmarkData.data();
    TsdCoefBlock& C = Coef;
    TsdIntArray64& Q = Quant;
    TsdSampleBlock& S = Sample;
    TsdIntArray64& W = Wrksp;
    TsdSampleBlock* const Keep = LastPass;
    for (uint32_t J = 1; J <= NOOFRERUNS; ++J) {
      int64_t StartCount = 0;
      int64_t EndCount = 0;
      if (!Counter.QueryPerformanceCounter(StartCount)) timing_detail::RaiseCounterFailed();
      for (uint32_t Pass = 0; Pass < MAXNOOFRUNSSUB1; ++Pass) {
        const size_t Count = BenchmarkData.size();
        if (Keep != nullptr && J == NOOFRERUNS && Pass == MAXNOOFRUNSSUB1 - 1) {
          for (size_t I = 0; I < Count; ++I) {
            std::memcpy(&C, &Sets[I].Coef, sizeof(TsdCoefBlock));
            std::memcpy(&Q, &Sets[I].Quant, sizeof(TsdIntArray64));
            Call(C, Q, Keep[I], W);
          }
          continue;
        }
        for (size_t I = 0; I < Count; ++I) {
          std::memcpy(&C, &Sets[I].Coef, sizeof(TsdCoefBlock));
          std::memcpy(&Q, &Sets[I].Quant, sizeof(TsdIntArray64));
          Call(C, Q, S, W);
        }
      }
      if (!Counter.QueryPerformanceCounter(EndCount)) timing_detail::RaiseCounterFailed();
      const int64_t NoOfTicks = EndCount - StartCount;
      if (NoOfTicks < 0) timing_detail::RaiseWrappedAround();
      NoOfTicksArray[J - 1] = NoOfTicks;
    }
    Called = !BenchmarkData.empty();
  });

  TSubBenchmarkResult Result;
  Result.KernelCalled = Called;
  Result.Sample1 =
      LastPass != nullptr && Called ? LastPass[BenchmarkData.size() - 1][1] : Sample[1];
  Result.Score = ScoreFromTicks(NoOfTicksArray.first(NOOFRERUNS), Frequency);
  return Result;
}

}  // namespace trelvik
