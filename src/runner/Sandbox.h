#pragma once
// The runner's confinement, applied to its own process before it runs a job: no descriptors
// but its three, no core files, no new privileges, no file writes, death with its parent, the
// fault handlers that tell the parent what killed it, and the seccomp job policy.

#include <cstdint>
#include <string>

#include "runner/RunnerProtocol.h"

namespace trelvik::runner {

// Closes every descriptor above the exchange area's, sets the resource limits and process
// flags. Returns false (with Error set) when the runner cannot be confined as it must be.
bool ConfineProcess(std::string& Error);

// Installs the handlers of SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGSYS on an
// alternate stack: each writes what it knows into Record and lets the signal kill the runner.
void InstallFaultHandlers(TFaultRecord* Record);

// The job policy: what the runner's loop and a kernel call need, nothing else. Returns false
// when the system has no seccomp (a container may not allow it); the runner then says so once
// on standard error and goes on without it.
bool LoadJobPolicy(std::string& Error);

}  // namespace trelvik::runner
