#pragma once
// The page the in-process kernel calls use: one read-write page between inaccessible
// reservations of Reservation bytes on each side, so a stray access faults instead of landing.

#include <cstddef>

namespace trelvik {

// The start of the whole mapping (2 * Reservation + PageSize bytes; the page at Reservation).
// Raises EOSError "Cannot reserve the kernel's buffers" when the system refuses.
void* ReserveGuardedPage(size_t Reservation, size_t PageSize);
void ReleaseGuardedPage(void* Mapping, size_t Size);

}  // namespace trelvik
