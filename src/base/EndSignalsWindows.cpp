#include <io.h>
#include <windows.h>

#include <fcntl.h>

#include <csignal>

#include "base/EndSignals.h"

namespace trelvik {
namespace {

int gPipe[2] = {-1, -1};
TEndSignalHandler gOnSignal = nullptr;
volatile LONG gSeen = 0;

// Runs on a thread the system starts for the event. Ctrl+C and Ctrl+Break are the console's
// SIGINT, closing the console, logging off or shutting down its SIGTERM.
BOOL WINAPI OnConsoleEvent(DWORD Event) {
  // A second request is left to the system's default handler, which ends the process at once.
  if (InterlockedExchange(&gSeen, 1) != 0) return FALSE;
  gOnSignal(Event == CTRL_C_EVENT || Event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM);
  const char Byte = 1;
  [[maybe_unused]] const int Written = _write(gPipe[1], &Byte, 1);
  return TRUE;
}

}  // namespace

int InstallEndSignalHandlers(TEndSignalHandler OnSignal) {
  if (gPipe[0] < 0 && _pipe(gPipe, 64, _O_BINARY | _O_NOINHERIT) != 0) return -1;
  gOnSignal = OnSignal;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  return gPipe[0];
}

void DrainEndSignalWakeups(int Fd) {
  // The pipe blocks on an empty read: only what is there is read.
  const HANDLE Pipe = reinterpret_cast<HANDLE>(_get_osfhandle(Fd));
  char Bytes[16];
  DWORD Available = 0;
  while (PeekNamedPipe(Pipe, nullptr, 0, nullptr, &Available, nullptr) && Available > 0)
    if (_read(Fd, Bytes, Available < sizeof Bytes ? Available : sizeof Bytes) <= 0) break;
}

}  // namespace trelvik
