#pragma once
// The operating-system services on Linux, over the operating-system layer in base/.

#include <functional>
#include <string>
#include <vector>

#include "app/OSServices.h"

namespace trelvik {

class TLinuxOSServices : public TOSServices {
 public:
  // Arguments are the command-line arguments after the program name.
  explicit TLinuxOSServices(std::vector<std::string> Arguments = {});

  // CLOCK_MONOTONIC_RAW in nanoseconds; the frequency is 1,000,000,000.
  bool QueryPerformanceCounter(int64_t& Count) override;
  bool QueryPerformanceFrequency(int64_t& Frequency) override;

  // Idle is SCHED_IDLE; highest is nice -5 where permitted, else the nice the process has.
  // The change is tried on a probe thread, so a refusal is raised here, before any work.
  void SetCommandPriority(TCommandPriority Priority) override;
  TCommandPriority CommandPriority() const override { return FPriority; }
  void RunOnWorker(const std::function<void()>& Fn, const std::function<void()>& Waiting) override;

  bool FileExists(const std::string& Path) override;
  bool RemoveFile(const std::string& Path) override;

  // Calls the exit handler, flushes the output streams and ends the process.
  void Exit(int Code) override;
  // Called by Exit before the program ends (the screenshot of a batch run).
  void SetExitHandler(std::function<void(int)> Handler) { FBeforeExit = std::move(Handler); }
  std::string ProgramFileName() override;
  std::vector<std::string> Arguments() override { return FArguments; }

  // The user's locale's date (%x) and time (%X).
  TDateTimeText Now() override;

 private:
  TCommandPriority FPriority = TCommandPriority::Normal;
  std::vector<std::string> FArguments;
  std::function<void(int)> FBeforeExit;
};

}  // namespace trelvik
