/*
 * Turns stored tick counts into a rounded score, and holds the throwing helpers that the timing
 * template in the header calls.
 */
#include "benchmark/TimingHarness.h"

#include <cmath>

#include "base/Clock.h"

namespace trelvik {

bool TMonotonicTickCounter::QueryPerformanceCounter(int64_t& Count) {
  return QueryMonotonicCounter(Count) == 0;
}

double BankersRound(double Value) {
  const double Nearest = std::round(Value);  // halves away from zero
  // An exact half is rounded again at half its size: 4.5 gives 2 x round(2.25) = 4, where
  // std::round alone gives 5.
  if (std::fabs(Value - std::trunc(Value)) == 0.5) return 2.0 * std::round(Value / 2.0);
  return Nearest;
}

double ScoreFromTicks(std::span<const int64_t> NoOfTicksArray, int64_t Frequency) {
  if (Frequency <= 0) throw EOSError("QueryPerformanceFrequency failed");
  if (NoOfTicksArray.size() < NOOFRERUNS) timing_detail::RaiseTicksArrayTooSmall();
  // Runs count from 1 and slots from 0, hence the - 1; the size check above keeps each slot read
  // here in range.
  int64_t MinNoOfTicks = NoOfTicksArray[FIRSTRESULTTOUSE - 1];
  for (uint32_t J = FIRSTRESULTTOUSE + 1; J <= NOOFRERUNS; ++J)
    if (NoOfTicksArray[J - 1] < MinNoOfTicks) MinNoOfTicks = NoOfTicksArray[J - 1];
  const double RunTimeSec = static_cast<double>(MinNoOfTicks) / static_cast<double>(Frequency);
  return BankersRound(RunTimeSec * SUBBENCH1SCALE);
}

namespace timing_detail {

void RaiseCounterFailed() {
  throw EOSError("QueryPerformanceCounter failed");
}
void RaiseWrappedAround() {
  throw Exception("Tick counter wrapped around");
}
void RaiseTicksArrayTooSmall() {
  throw Exception("NoOfTicksArray holds fewer than NOOFRERUNS entries");
}

}  // namespace timing_detail
}  // namespace trelvik
