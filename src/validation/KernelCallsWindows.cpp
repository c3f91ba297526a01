/*
 * Reserves the whole range in one call, then commits just the middle page; release gives back both
 * at once.
 */
#include <windows.h>

#include "base/Exceptions.h"
#include "validation/GuardedPage.h"

namespace trelvik {

void* ReserveGuardedPage(size_t Reservation, size_t PageSize) {
  // Reserved, not committed: the reservations cost no memory and fault on any access.
  auto* Mapping = static_cast<unsigned char*>(
      VirtualAlloc(nullptr, 2 * Reservation + PageSize, MEM_RESERVE, PAGE_NOACCESS));
  if (Mapping == nullptr)
    throw EOSError("Cannot reserve the kernel's buffers", static_cast<int>(GetLastError()));
  if (VirtualAlloc(Mapping + Reservation, PageSize, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    // Read before VirtualFree, which may replace the thread's last error.
    const DWORD err = GetLastError();
    VirtualFree(Mapping, 0, MEM_RELEASE);
    throw EOSError("Cannot reserve the kernel's buffers", static_cast<int>(err));
  }
  return Mapping;
}

// MEM_RELEASE requires the base address of the reservation and a size of zero, so the size
// argument is ignored.
void ReleaseGuardedPage(void* Mapping, size_t) {
  VirtualFree(Mapping, 0, MEM_RELEASE);
}

}  // namespace trelvik
