#include <windows.h>

#include <cerrno>

#include "base/Clock.h"

namespace trelvik {
namespace {

// The counter's own rate, read once: it is fixed at boot.
int64_t CounterRate() {
  static const int64_t Rate = [] {
    LARGE_INTEGER F{};
    return QueryPerformanceFrequency(&F) ? static_cast<int64_t>(F.QuadPart) : int64_t{0};
  }();
  return Rate;
}

}  // namespace

int QueryMonotonicCounter(int64_t& Count) {
  const int64_t Rate = CounterRate();
  LARGE_INTEGER C{};
  if (Rate <= 0 || !QueryPerformanceCounter(&C)) return EINVAL;
  // In nanoseconds, split so that counts of years do not overflow the product.
  const int64_t Ticks = C.QuadPart;
  Count = (Ticks / Rate) * MonotonicFrequency + (Ticks % Rate) * MonotonicFrequency / Rate;
  return 0;
}

int QueryMonotonicFrequency(int64_t& Frequency) {
  if (CounterRate() <= 0) return EINVAL;
  Frequency = MonotonicFrequency;
  return 0;
}

}  // namespace trelvik
