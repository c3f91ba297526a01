#pragma once
// The runner's confinement, applied to its own process before it runs a job: no descriptors
// but its three, no core files, no new privileges, no file writes, death with its parent, the
// fault handlers that tell the parent what killed it, and the seccomp job policy.

#include <cstdint>
#include <string>

#include "runner/protocol/RunnerProtocol.h"

namespace trelvik::runner {

// Closes every descriptor above the exchange area's, sets the resource limits and process
// flags. Returns false (with Error set) when the runner cannot be confined as it must be.
bool ConfineProcess(std::string& Error);

// Lists the loaded libraries' code ranges, so that a fault names its module ("memo.so+0x1a2f").
// Called once everything is loaded, before any job.
void NoteLoadedModules();

// Installs the handlers of SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGSYS on an
// alternate stack: each writes what it knows into Record and lets the signal kill the runner.
void InstallFaultHandlers(TFaultRecord* Record);

// The loading policy, before plug-ins are loaded: what opening a library and running its
// constructors needs (reading files, mapping memory) and nothing that changes anything outside
// the runner (no writes to files, no processes, no sockets, no signals to others).
bool LoadLoadingPolicy(std::string& Error);

// The job policy, stacked on the loading policy where there is one: what the runner's loop and
// a kernel call need, nothing else. Returns false when the system has no seccomp (a container
// may not allow it); the runner then tells its parent, which says so once, and goes on.
bool LoadJobPolicy(std::string& Error);

}  // namespace trelvik::runner
