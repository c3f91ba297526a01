/*
 * Scales the monotonic count to fractional seconds: 1'500'000'000 counts give 1.5.
 */
#include "base/Clock.h"

namespace trelvik {

double MonotonicSeconds() {
  int64_t count = 0;
  if (QueryMonotonicCounter(count) != 0) return 0;
  return static_cast<double>(count) / static_cast<double>(MonotonicFrequency);
}

}  // namespace trelvik
