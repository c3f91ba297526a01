#pragma once
// The operating-system services on Windows (OSServicesWindows.cpp): the performance counter and the
// user's date and time formats are the system's own; the rest is the operating-system layer in
// base/.

#include <string>
#include <utility>
#include <vector>

#include "app/SystemOSServices.h"

namespace trelvik {

// The command priority's idle and highest are SetThreadPriority's THREAD_PRIORITY_IDLE and
// THREAD_PRIORITY_HIGHEST, on the worker.
class TWindowsOSServices : public TSystemOSServices {
 public:
  // Arguments are the command-line arguments after the program name.
  explicit TWindowsOSServices(std::vector<std::string> Arguments = {})
      : TSystemOSServices(std::move(Arguments)) {}

  // QueryPerformanceCounter and QueryPerformanceFrequency themselves: ticks of the system's
  // rate, which it fixes at boot.
  bool QueryPerformanceCounter(int64_t& Count) override;
  bool QueryPerformanceFrequency(int64_t& Frequency) override;

  // The user's short date and long time formats (GetDateFormatW, GetTimeFormatW).
  TDateTimeText Now() override;
};

// The command-line arguments after the program name, from the system's own UTF-16 command line
// (CommandLineToArgvW), as UTF-8: the C runtime's argv is in the ANSI code page.
std::vector<std::string> WindowsCommandLineArguments();

}  // namespace trelvik
