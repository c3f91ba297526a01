#include <windows.h>

#include "base/Threads.h"

namespace trelvik {

// Windows lets a thread's priority go down and up again, so the Parts' own call applies.
bool ApplyThreadPriority(TCommandPriority Priority) {
  switch (Priority) {
    case TCommandPriority::Normal:
      return true;  // a fresh thread starts at the normal priority
    case TCommandPriority::Idle:
      return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE) != 0;
    case TCommandPriority::Highest:
      return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST) != 0;
  }
  return false;
}

}  // namespace trelvik
