/*
 * Maps one inaccessible anonymous region and opens only its middle page for reading and writing;
 * release unmaps the whole region.
 */
#include <sys/mman.h>

#include <cerrno>

#include "base/Exceptions.h"
#include "validation/GuardedPage.h"

namespace trelvik {

void* ReserveGuardedPage(size_t Reservation, size_t PageSize) {
  const size_t Size = 2 * Reservation + PageSize;
  void* m = mmap(nullptr, Size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) throw EOSError("Cannot reserve the kernel's buffers", errno);
  auto* Mapping = static_cast<unsigned char*>(m);
  if (mprotect(Mapping + Reservation, PageSize, PROT_READ | PROT_WRITE) != 0) {
    // Saved first, since munmap may overwrite errno.
    const int err = errno;
    munmap(Mapping, Size);
    throw EOSError("Cannot reserve the kernel's buffers", err);
  }
  return Mapping;
}

// Size must cover the whole mapping, 2 * Reservation + PageSize, or its tail stays mapped.
void ReleaseGuardedPage(void* Mapping, size_t Size) {
  munmap(Mapping, Size);
}

}  // namespace trelvik
