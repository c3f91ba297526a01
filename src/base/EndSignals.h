#pragma once
// The requests to end the program that SIGINT and SIGTERM make. The handlers only record the
// signal and wake whoever watches a descriptor (the window's message loop), so the program
// ends at a point where nothing is half done.

namespace trelvik {

// Called from the signal handler with the signal: must be async-signal-safe.
using TEndSignalHandler = void (*)(int Signal) noexcept;

// Installs the handlers of SIGINT and SIGTERM, which call OnSignal and make the returned
// descriptor readable; a second signal ends the program at once, should the running kernel
// take too long. Returns -1 when no descriptor could be made (nothing is installed then).
int InstallEndSignalHandlers(TEndSignalHandler OnSignal);
// Reads what the handlers wrote to Fd, so that it is no longer readable.
void DrainEndSignalWakeups(int Fd);

}  // namespace trelvik
