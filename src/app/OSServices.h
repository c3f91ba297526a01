#pragma once
// The operating-system services the commands call: the counter, the command priority and its
// worker, files, the program itself and the clock text. The commands see only this interface,
// so tests can script the counter or record the exit.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/FileSystem.h"
#include "base/Threads.h"
#include "benchmark/TimingHarness.h"

namespace trelvik {

// The user's short date and long time, as the run-log header shows them.
struct TDateTimeText {
  std::string ShortDate;
  std::string LongTime;
};

// The high-resolution counter is the timing harness's TTickCounter, so the harness reads it
// directly: QueryPerformanceCounter gives the ticks, false when the system cannot tell.
class TOSServices : public TTickCounter {
 public:
  // Ticks per second of QueryPerformanceCounter; false when the system cannot tell.
  virtual bool QueryPerformanceFrequency(int64_t& Frequency) = 0;

  // Sets the command priority. A priority the system refuses raises EOSError with
  // PriorityError(Priority) and leaves the priority as it was. Nothing restores it.
  virtual void SetCommandPriority(TCommandPriority Priority) = 0;
  virtual TCommandPriority CommandPriority() const = 0;
  // Runs Fn on a fresh thread started at the command priority; the calling thread waits,
  // calling Waiting meanwhile, and rethrows what Fn raised. Fn must not touch the window.
  virtual void RunOnWorker(const std::function<void()>& Fn,
                           const std::function<void()>& Waiting) = 0;

  virtual bool FileExists(const std::string& Path) = 0;
  // False when the file could not be removed.
  virtual bool RemoveFile(const std::string& Path) = 0;

  // Ends the program at once with Code; the window's close step does not run. Does not return
  // in the program; a test's services record the code and return.
  virtual void Exit(int Code) = 0;
  // Full path of the program file.
  virtual std::string ProgramFileName() = 0;
  // Command-line arguments after the program name.
  virtual std::vector<std::string> Arguments() = 0;

  virtual TDateTimeText Now() = 0;

  // The directory of the program file: where the data files lie and Save starts.
  std::string ProgramDirectory() { return trelvik::ProgramDirectory(ProgramFileName()); }
};

}  // namespace trelvik
