#pragma once
// SIGINT and SIGTERM for the service: blocked in every thread, taken by one watcher thread that
// stops the service, not by whichever thread the signal happens to hit.

#include <atomic>
#include <functional>
#include <thread>

namespace trelvik {

class TEndSignalWatch {
 public:
  // Blocks the end signals in this thread and in the threads it starts from now on: make it
  // before the service starts any.
  TEndSignalWatch();
  // Finish, if not done yet.
  ~TEndSignalWatch();
  TEndSignalWatch(const TEndSignalWatch&) = delete;
  TEndSignalWatch& operator=(const TEndSignalWatch&) = delete;

  // Starts the watcher: OnSignal is called on it when an end signal comes (never after Finish
  // began).
  void Start(std::function<void()> OnSignal);
  // Wakes the watcher, should no signal have come, and waits for it: call it before what
  // OnSignal reaches goes away.
  void Finish();

 private:
  std::thread FWatcher;
  std::atomic<bool> FFinishing{false};
};

}  // namespace trelvik
