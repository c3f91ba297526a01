#pragma once
// The monotonic high-resolution counter every layer times with: immune to clock adjustments
// while a run is timed. Calls return 0 on success or an errno value (the one error convention
// of the operating-system layer); callers turn a failure into their own error.

#include <cstdint>

namespace trelvik {

// Counts per second of QueryMonotonicCounter: nanoseconds.
inline constexpr int64_t MonotonicFrequency = 1'000'000'000;

int QueryMonotonicCounter(int64_t& Count);
// MonotonicFrequency, or an errno value when the system has no such clock.
int QueryMonotonicFrequency(int64_t& Frequency);

// The counter in seconds, for deadlines and wall times (0 when it cannot be read).
double MonotonicSeconds();

}  // namespace trelvik
