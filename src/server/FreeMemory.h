#pragma once
// Memory the process freed, given back to the system.

namespace trelvik {

// After a large piece of work on one thread: the C library would keep its freed memory in that
// thread's arena for the thread's next allocations.
void ReleaseFreeMemory();

}  // namespace trelvik
