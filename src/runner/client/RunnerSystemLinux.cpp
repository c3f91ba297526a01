// The request channel is a SOCK_SEQPACKET socket pair, the shared areas memfds.

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/Exceptions.h"
#include "runner/client/RunnerSystem.h"

namespace trelvik {
namespace {

// Error comes in as an argument because closing a descriptor on the way here could overwrite
// errno.
[[noreturn]] void RaiseOS(const std::string& What, int Error) {
  throw EOSError(What + " failed. " + std::strerror(Error), Error);
}

}  // namespace

void CloseNativeHandle(TNativeHandle& Handle) {
  // 0 is a valid descriptor, so only negative values are skipped. A second call on the same
  // variable does nothing.
  if (Handle >= 0) close(Handle);
  Handle = NoHandle;
}

TChannelEnds MakeChannel() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) RaiseOS("socketpair", errno);
  return {sv[0], sv[1]};
}

bool SendOnChannel(TNativeHandle Channel, const void* Bytes, size_t Size) {
  // MSG_NOSIGNAL turns a send to a closed end into an error return; without it SIGPIPE could end
  // the program.
  return send(Channel, Bytes, Size, MSG_NOSIGNAL) == static_cast<ssize_t>(Size);
}

int WaitingOnChannel(TNativeHandle Channel) {
  char byte = 0;
  // MSG_PEEK leaves the message queued for ReceiveFromChannel. A result of 0, the other end
  // closed, gives -1 as hard errors do, while an interrupted call counts as nothing waiting yet.
  const ssize_t got = recv(Channel, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got > 0 ? 1 : got < 0 && (errno == EAGAIN || errno == EINTR) ? 0 : -1;
}

long ReceiveFromChannel(TNativeHandle Channel, void* Buffer, size_t Size) {
  // One byte more than asked for: a longer message shows as longer, not as cut to fit.
  char bytes[1024];
  if (Size + 1 > sizeof bytes) return -1;
  // With Size 16, a 40-byte message arrives cut to 17 bytes: 16 go to Buffer and 17 is returned.
  // The socket drops the rest, so the next call starts at the next message.
  const ssize_t got = recv(Channel, bytes, Size + 1, MSG_DONTWAIT);
  if (got < 0) return errno == EAGAIN || errno == EINTR ? -1 : 0;
  std::memcpy(Buffer, bytes, std::min(static_cast<size_t>(got), Size));
  return got;
}

TChannelEnds MakePipe() {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) RaiseOS("pipe2", errno);
  return {out[0], out[1]};
}

long ReadPipe(TNativeHandle Pipe, void* Buffer, size_t Size) {
  for (;;) {
    const ssize_t got = read(Pipe, Buffer, Size);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? 0 : got;
  }
}

TSharedArea MakeSharedArea(const char* Name, size_t Size, bool Writable, bool Populated) {
  TSharedArea area;
  area.Size = Size;
  area.Handle = memfd_create(Name, MFD_CLOEXEC);
  if (area.Handle < 0) RaiseOS("memfd_create", errno);
  if (ftruncate(area.Handle, static_cast<off_t>(Size)) != 0) {
    // Saved first, since the close may change errno.
    const int err = errno;
    CloseNativeHandle(area.Handle);
    RaiseOS("ftruncate", err);
  }
  // MAP_SHARED lets this mapping and a runner's see the same pages; with a private one, writes
  // made here would stay here.
  void* m = mmap(nullptr, Size, Writable ? PROT_READ | PROT_WRITE : PROT_READ,
                 MAP_SHARED | (Populated ? MAP_POPULATE : 0), area.Handle, 0);
  if (m == MAP_FAILED) {
    const int err = errno;
    CloseNativeHandle(area.Handle);
    RaiseOS("mmap", err);
  }
  area.Base = static_cast<unsigned char*>(m);
  return area;
}

void FreeSharedArea(TSharedArea& Area) {
  // Size must still be the mapped length, as munmap needs it. An empty area passes through
  // unchanged.
  if (Area.Base != nullptr) munmap(Area.Base, Area.Size);
  CloseNativeHandle(Area.Handle);
  Area = {};
}

size_t AvailableMemory() {
  size_t available = 0;
  if (std::FILE* f = std::fopen("/proc/meminfo", "re")) {
    char line[128];
    unsigned long kib = 0;
    // Other lines leave available alone, so it stays 0 when none matches. A line giving 2048 kB
    // yields 2097152 bytes.
    while (std::fgets(line, sizeof line, f) != nullptr)
      if (std::sscanf(line, "MemAvailable: %lu kB", &kib) == 1) available = size_t{kib} << 10;
    std::fclose(f);
  }
  return available;
}

uint64_t UnguessableNumber() {
  uint64_t value = 0;
  while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
    if (errno != EINTR) RaiseOS("getrandom", errno);
  return value;
}

}  // namespace trelvik
