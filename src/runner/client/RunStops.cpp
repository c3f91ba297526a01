/*
 * A watchdog thread kills the runner at the deadline or on cancellation, unless stopped first.
 */
#include "runner/client/RunStops.h"

#include <chrono>

#include "base/Clock.h"

namespace trelvik {

void TRunStops::Watch(double Deadline) {
  std::unique_lock<std::mutex> Lock(FMutex);
  while (!FDone) {
    FWake.wait_for(Lock, std::chrono::milliseconds(20));
    if (FDone) break;
    const bool Cancel = FCancelled && FCancelled();
    if (!Cancel && MonotonicSeconds() < Deadline) continue;
    // Recorded before the kill, so the wait that it ends finds the reason.
    FKilledFor = Cancel ? TEvent::Cancelled : TEvent::TimedOut;
    Kill();
    break;
  }
}

void TRunStops::StopWatching() {
  {
    const std::lock_guard<std::mutex> Lock(FMutex);
    FDone = true;
  }
  // Watch needs FMutex to return, so the join comes after its release.
  FWake.notify_all();
  if (FWatchdog.joinable()) FWatchdog.join();
}

}  // namespace trelvik
