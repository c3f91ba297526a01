#pragma once
// The program's clock of a timed run: the runner stops itself when it is ready and after each
// run's last call (Linux: raise(SIGSTOP), seen through waitid; Windows: it signals an event and
// waits, and the program suspends every thread of it); the program reads and writes the shared
// memory while the runner cannot run, and lets it go on (SIGCONT; ResumeThread). A run's time is
// the program's own count from just before it lets the runner go on to just after the stop it
// sees, so it holds the wake-up latencies of both processes and nothing the runner says.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runner/client/RunnerProcess.h"

namespace trelvik {

class TRunStops {
 public:
  // Watches Runner for Seconds: at the deadline, or once Cancelled says so (asked about every
  // 20 ms), the runner is killed and the wait ends.
  TRunStops(TRunnerProcess& Runner, double Seconds, std::function<bool()> Cancelled);
  ~TRunStops();
  TRunStops(const TRunStops&) = delete;
  TRunStops& operator=(const TRunStops&) = delete;

  enum class TEvent { Stopped, Ended, TimedOut, Cancelled };
  // Blocks until the runner stops itself or ends. Stopped: Now is the monotonic count read as
  // soon as the stop was seen. Ended, TimedOut, Cancelled: the runner is gone and left
  // unreaped, for its owner to collect its status.
  TEvent WaitForStop(int64_t& Now);
  // Lets the stopped runner go on; Now is the monotonic count read just before. False when
  // the runner is gone.
  bool Continue(int64_t& Now);
  // What the system has accounted so far, in nanoseconds (0 where it does not account): how
  // long the runner and the thread that made this object waited for a processor (on a busy
  // machine that is what a run's wake-ups take), and how long the runner ran.
  struct TAccounts {
    int64_t Waited = 0;
    int64_t RunnerRan = 0;
    // False where the system does not account waiting (Windows): any part of a run may have
    // been the wake-ups of the two processes.
    bool WaitsAccounted = true;
  };
  TAccounts Accounts() const;
  // Why what was seen at the stops cannot be trusted ("started a thread": another thread of the
  // runner could write while the program reads); empty when it can.
  const std::string& Unsound() const { return FUnsound; }

 private:
  void Watch(double Deadline);
  void StopWatching();
  void Kill();

  std::string FUnsound;
#ifdef _WIN32
  void* FProcess = nullptr;
  void* FStopped = nullptr;
  void* FGo = nullptr;
  unsigned long FPid = 0;
  std::vector<void*> FSuspended;  // the runner's threads, suspended while it is stopped
#else
  int FPidFd = -1;
  int FRunnerStat = -1;  // /proc/<pid>/schedstat of the runner, and of the waiting thread
  int FOwnStat = -1;
#endif
  std::function<bool()> FCancelled;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FDone = false;
  TEvent FKilledFor = TEvent::Ended;
  std::thread FWatchdog;
};

}  // namespace trelvik
