#pragma once
// What the runner leaves for the program when a signal kills it: the signal, the faulting
// address and instruction ("module+0xoffset"), a forbidden system call's number. The record lies
// in the exchange area, which the kernel can write too: the program shows it only as the
// runner's word beside the signal it saw itself.

#include "runner/protocol/RunnerProtocol.h"

namespace trelvik::runner {

// Lists the loaded libraries' code ranges, so that a fault names its module ("memo.so+0x1a2f").
// Called once everything is loaded, before any job.
void NoteLoadedModules();
// A module loaded from Path is named after File (a plug-in loaded from its descriptor).
void NameModule(const char* Path, const char* File);

// Installs the handlers of SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGSYS on an
// alternate stack: each writes what it knows into Record and lets the signal kill the runner.
void InstallFaultHandlers(TFaultRecord* Record);

}  // namespace trelvik::runner
