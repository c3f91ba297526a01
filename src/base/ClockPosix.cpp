/*
 * Reads the raw monotonic clock, folding seconds and nanoseconds into one count.
 */
#include <time.h>

#include <cerrno>

#include "base/Clock.h"

namespace trelvik {

int QueryMonotonicCounter(int64_t& Count) {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC_RAW, &ts) != 0) return errno;
  Count = static_cast<int64_t>(ts.tv_sec) * MonotonicFrequency + static_cast<int64_t>(ts.tv_nsec);
  return 0;
}

int QueryMonotonicFrequency(int64_t& Frequency) {
  timespec ts{};
  // Only probes that the clock exists; the resolution in ts goes unused.
  if (clock_getres(CLOCK_MONOTONIC_RAW, &ts) != 0) return errno;
  Frequency = MonotonicFrequency;
  return 0;
}

}  // namespace trelvik
