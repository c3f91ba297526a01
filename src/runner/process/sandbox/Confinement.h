#pragma once
// The runner's confinement of its own process before anything of a kernel runs: no descriptors
// but its three, no core files, no new privileges, no file writes, death with its parent.

#include <string>

namespace trelvik::runner {

// Closes every descriptor above the exchange area's, sets the resource limits and process
// flags. Returns false (with Error set) when the runner cannot be confined as it must be.
bool ConfineProcess(std::string& Error);

}  // namespace trelvik::runner
