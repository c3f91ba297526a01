#pragma once
// The runner's confinement of its own process before anything of a kernel runs: no descriptors
// but its three, no core files, no new privileges, no capabilities, no file writes, death with
// its parent, a bounded address space and a heap grown ahead.

#include <cstddef>
#include <string>

namespace trelvik::runner {

// Closes every descriptor above the exchange area's, sets the resource limits and process
// flags. Returns false (with Error set) when the runner cannot be confined as it must be.
// A runner started by root drops every capability.
bool ConfineProcess(std::string& Error);

// Limits the runner's address space to what it holds now and Budget bytes more (not in
// sanitizer builds, whose shadow memory needs more).
void LimitAddressSpace(size_t Budget);

// Grows the heap by Bytes now, while the runner may still call brk.
void GrowHeap(size_t Bytes);

}  // namespace trelvik::runner
