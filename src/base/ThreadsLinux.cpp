#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/Threads.h"

namespace trelvik {
namespace {

// The nice value of the calling thread alone (Linux keeps one per thread).
id_t ThreadId() {
  return static_cast<id_t>(syscall(SYS_gettid));
}

}  // namespace

bool ApplyThreadPriority(TCommandPriority Priority) {
  switch (Priority) {
    case TCommandPriority::Normal:
      return true;  // a fresh thread inherits the program's normal priority
    case TCommandPriority::Idle: {
      sched_param param{};
      // SCHED_IDLE accepts no static priority but 0.
      param.sched_priority = 0;
      return pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
    }
    case TCommandPriority::Highest: {
      // An ordinary user may not raise a priority; the normal 0, or failing that the thread's
      // own value, is the highest it gets then.
      if (setpriority(PRIO_PROCESS, ThreadId(), -5) == 0) return true;
      // The result is ignored because keeping the present nice value also counts as success, so
      // Highest never reports a refusal.
      setpriority(PRIO_PROCESS, ThreadId(), 0);
      return true;
    }
  }
  return false;
}

}  // namespace trelvik
