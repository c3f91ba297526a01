/*
 * Asks the C library to return unused heap memory.
 */
#include <malloc.h>

#include "server/FreeMemory.h"

namespace trelvik {

void ReleaseFreeMemory() {
  ::malloc_trim(0);
}

}  // namespace trelvik
