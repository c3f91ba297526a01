#pragma once
// The operating-system services on Linux, over the operating-system layer in base/.

#include <string>
#include <utility>
#include <vector>

#include "app/SystemOSServices.h"

namespace trelvik {

// The command priority's idle is SCHED_IDLE; highest is nice -5 where permitted, else the nice
// the process has.
class TLinuxOSServices : public TSystemOSServices {
 public:
  // Arguments are the command-line arguments after the program name.
  explicit TLinuxOSServices(std::vector<std::string> Arguments = {})
      : TSystemOSServices(std::move(Arguments)) {}

  // CLOCK_MONOTONIC_RAW in nanoseconds; the frequency is 1,000,000,000.
  bool QueryPerformanceCounter(int64_t& Count) override;
  bool QueryPerformanceFrequency(int64_t& Frequency) override;

  // The user's locale's date (%x) and time (%X).
  TDateTimeText Now() override;
};

}  // namespace trelvik
