/*
 * Turns SIGINT and SIGTERM into a callback and a byte in a pipe, whose read end a message loop can
 * watch.
 */
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "base/EndSignals.h"

namespace trelvik {
namespace {

int gPipe[2] = {-1, -1};
TEndSignalHandler gOnSignal = nullptr;

void OnEndSignal(int Signal) {
  gOnSignal(Signal);
  const char Byte = 1;
  [[maybe_unused]] const ssize_t Written = write(gPipe[1], &Byte, 1);
}

}  // namespace

int InstallEndSignalHandlers(TEndSignalHandler OnSignal) {
  // Non-blocking, so a full pipe cannot stall the handler and draining stops once the pipe is
  // empty.
  if (gPipe[0] < 0 && pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  // Set before sigaction, since the handler calls it unchecked.
  gOnSignal = OnSignal;
  struct sigaction Action {};
  Action.sa_handler = OnEndSignal;
  sigemptyset(&Action.sa_mask);
  // SA_RESETHAND restores the default action, so repeating the same signal ends the process.
  Action.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
  sigaction(SIGINT, &Action, nullptr);
  sigaction(SIGTERM, &Action, nullptr);
  return gPipe[0];
}

void DrainEndSignalWakeups(int Fd) {
  char Bytes[16];
  while (read(Fd, Bytes, sizeof Bytes) > 0) {
  }
}

}  // namespace trelvik
