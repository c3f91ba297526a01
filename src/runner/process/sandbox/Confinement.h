#pragma once
// The runner's confinement of its own process before anything of a kernel runs: no descriptors
// but its own, no core files, no new privileges, no capabilities, no file writes, death with
// its parent, a bounded address space and a heap grown ahead.

#include <cstddef>
#include <string>

namespace trelvik::runner {

// Closes every descriptor above the plug-in's, sets the resource limits, death with its parent
// and no new privileges. Returns false (with Error set) when the runner cannot be confined as
// it must be.
bool ConfineProcess(std::string& Error);

// Makes the runner undumpable and drops every capability (a runner started by root, or one
// holding them in its own user namespace). After its namespaces, before its other walls.
bool DropPrivileges(std::string& Error);

// Limits the runner's address space to what it holds now and Budget bytes more (not in
// sanitizer builds, whose shadow memory needs more).
void LimitAddressSpace(size_t Budget);

// Grows the heap by Bytes now, while the runner may still call brk.
void GrowHeap(size_t Bytes);

}  // namespace trelvik::runner
