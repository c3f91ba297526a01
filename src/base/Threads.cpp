// The worker thread and the priority texts; applying a priority is the platform's
// (ThreadsLinux.cpp, ThreadsWindows.cpp).
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "base/Exceptions.h"
#include "base/Threads.h"

namespace trelvik {
namespace {

const char* PriorityName(TCommandPriority Priority) {
  switch (Priority) {
    case TCommandPriority::Idle:
      return "THREAD_PRIORITY_IDLE";
    case TCommandPriority::Highest:
      return "THREAD_PRIORITY_HIGHEST";
    case TCommandPriority::Normal:
      break;
  }
  return "THREAD_PRIORITY_NORMAL";
}

}  // namespace

std::string PriorityError(TCommandPriority Priority) {
  return std::string("SetThreadPriority to ") + PriorityName(Priority) + " failed";
}

bool CanApplyThreadPriority(TCommandPriority Priority) {
  bool applied = false;
  std::thread probe([&] { applied = ApplyThreadPriority(Priority); });
  // The join makes the result written by the probe visible here.
  probe.join();
  return applied;
}

void RunOnWorkerThread(const std::function<void()>& Fn, TCommandPriority Priority,
                       const std::function<void()>& Waiting) {
  std::mutex mutex;
  std::condition_variable doneSignal;
  bool done = false;
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      // Thrown inside the try, so a refused priority reaches the caller the same way as an error
      // from Fn, and Fn does not run.
      if (!ApplyThreadPriority(Priority)) throw EOSError(PriorityError(Priority));
      Fn();
    } catch (...) {
      // An exception leaving a thread's function would end the program, so it is kept for the
      // caller.
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    doneSignal.notify_one();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (!done) {
      // Waiting runs without the lock, so a slow callback does not hold up the worker's finish.
      // Testing done again under the lock means a notification sent meanwhile is not missed.
      lock.unlock();
      if (Waiting) Waiting();
      lock.lock();
      doneSignal.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; });
    }
  }
  worker.join();
  // Read without the lock, since the worker has ended by now.
  if (error) std::rethrow_exception(error);
}

}  // namespace trelvik
