// The request channel is a named pipe in message mode, private to one runner (one instance, a
// name nobody can guess, no remote clients); the shared areas are section objects backed by
// the paging file; the numbers come from BCryptGenRandom.

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/Exceptions.h"
#include "base/Win32Text.h"
#include "runner/client/RunnerSystem.h"

namespace trelvik {
namespace {

[[noreturn]] void RaiseWin32(const std::string& What, DWORD Error) {
  const int err = ErrnoFromWin32(Error);
  throw EOSError(What + " failed. " + std::strerror(err), err);
}

}  // namespace

void CloseNativeHandle(TNativeHandle& Handle) {
  if (Handle != NoHandle) CloseHandle(Handle);
  Handle = NoHandle;
}

TChannelEnds MakeChannel() {
  static std::atomic<unsigned> counter{0};
  const std::wstring name =
      L"\\\\.\\pipe\\trelvik-runner-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
      std::to_wstring(counter++) + L"-" + std::to_wstring(UnguessableNumber());
  HANDLE ours = CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096,
      4096, 0, nullptr);
  if (ours == INVALID_HANDLE_VALUE) RaiseWin32("CreateNamedPipeW", GetLastError());
  HANDLE theirs = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
  if (theirs == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    CloseHandle(ours);
    RaiseWin32("CreateFileW", err);
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  // Connected already by the open above; anything else means the pipe is not ours alone.
  const BOOL connected = ConnectNamedPipe(ours, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
  if (!connected || !SetNamedPipeHandleState(theirs, &mode, nullptr, nullptr)) {
    const DWORD err = GetLastError();
    CloseHandle(ours);
    CloseHandle(theirs);
    RaiseWin32("ConnectNamedPipe", err);
  }
  return {ours, theirs};
}

bool SendOnChannel(TNativeHandle Channel, const void* Bytes, size_t Size) {
  DWORD written = 0;
  return WriteFile(Channel, Bytes, static_cast<DWORD>(Size), &written, nullptr) && written == Size;
}

int WaitingOnChannel(TNativeHandle Channel) {
  DWORD available = 0;
  if (!PeekNamedPipe(Channel, nullptr, 0, nullptr, &available, nullptr)) return -1;
  return available > 0 ? 1 : 0;
}

long ReceiveFromChannel(TNativeHandle Channel, void* Buffer, size_t Size) {
  const int waiting = WaitingOnChannel(Channel);
  if (waiting <= 0) return waiting < 0 ? 0 : -1;
  DWORD got = 0;
  if (ReadFile(Channel, Buffer, static_cast<DWORD>(Size), &got, nullptr))
    return static_cast<long>(got);
  if (GetLastError() != ERROR_MORE_DATA) return 0;
  // Longer than asked for: the rest of it goes, and the message shows as longer.
  char rest[256];
  while (!ReadFile(Channel, rest, sizeof rest, &got, nullptr) &&
         GetLastError() == ERROR_MORE_DATA) {
  }
  return static_cast<long>(Size) + 1;
}

TChannelEnds MakePipe() {
  HANDLE ours = nullptr, theirs = nullptr;
  if (!CreatePipe(&ours, &theirs, nullptr, 64 * 1024)) RaiseWin32("CreatePipe", GetLastError());
  return {ours, theirs};
}

long ReadPipe(TNativeHandle Pipe, void* Buffer, size_t Size) {
  DWORD got = 0;
  return ReadFile(Pipe, Buffer, static_cast<DWORD>(Size), &got, nullptr) ? static_cast<long>(got)
                                                                         : 0;
}

TSharedArea MakeSharedArea(const char* /*Name*/, size_t Size, bool Writable, bool Populated) {
  TSharedArea area;
  area.Size = Size;
  const uint64_t size = Size;
  area.Handle =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT,
                         static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
  if (area.Handle == nullptr) RaiseWin32("CreateFileMappingW", GetLastError());
  void* view = MapViewOfFile(area.Handle, Writable ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, Size);
  if (view == nullptr) {
    const DWORD err = GetLastError();
    CloseNativeHandle(area.Handle);
    RaiseWin32("MapViewOfFile", err);
  }
  area.Base = static_cast<unsigned char*>(view);
  // Each page touched once now, so no job pays for its first use.
  if (Populated && Writable)
    for (size_t at = 0; at < Size; at += 4096) area.Base[at] = 0;
  return area;
}

void FreeSharedArea(TSharedArea& Area) {
  if (Area.Base != nullptr) UnmapViewOfFile(Area.Base);
  CloseNativeHandle(Area.Handle);
  Area = {};
}

size_t AvailableMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  // What this process can reach, too: a 32-bit program has its own ceiling.
  const uint64_t available = std::min(status.ullAvailPhys, status.ullAvailVirtual);
  return static_cast<size_t>(std::min<uint64_t>(available, SIZE_MAX));
}

uint64_t UnguessableNumber() {
  uint64_t value = 0;
  const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0) RaiseWin32("BCryptGenRandom", static_cast<DWORD>(status));
  return value;
}

}  // namespace trelvik
