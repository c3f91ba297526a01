#pragma once
// What the program's side of a runner takes from the system, the same on every platform: a
// handle, the request channel (one message per request and per reply, sizes kept), the areas
// it shares with a runner, and numbers no runner can guess. Each platform's file
// (RunnerSystemLinux.cpp, RunnerSystemWindows.cpp) maps them to its own calls.

#include <cstddef>
#include <cstdint>

namespace trelvik {

#ifdef _WIN32
using TNativeHandle = void*;  // a HANDLE
inline constexpr TNativeHandle NoHandle = nullptr;
#else
using TNativeHandle = int;  // a descriptor
inline constexpr TNativeHandle NoHandle = -1;
#endif

// Closes Handle unless it is NoHandle, and makes it NoHandle.
void CloseNativeHandle(TNativeHandle& Handle);

// Both ends of a new request channel: the program keeps Ours, the runner is given Theirs.
// Raises EOSError.
struct TChannelEnds {
  TNativeHandle Ours = NoHandle;
  TNativeHandle Theirs = NoHandle;
};
TChannelEnds MakeChannel();
// Sends one whole message; false when the runner's end is gone.
bool SendOnChannel(TNativeHandle Channel, const void* Bytes, size_t Size);
// Whether a message waits: 1 one does, 0 none yet, -1 none and the runner's end is closed.
int WaitingOnChannel(TNativeHandle Channel);
// Takes the next message without waiting: its size (Size + 1 when it is longer than Size),
// 0 when the runner's end is closed, -1 when none waits yet.
long ReceiveFromChannel(TNativeHandle Channel, void* Buffer, size_t Size);

// A pipe for a lister's listing: the program reads Ours, the runner writes Theirs. Raises
// EOSError.
TChannelEnds MakePipe();
// Reads what Pipe holds, waiting for it: the bytes read, 0 at its end (or an error).
long ReadPipe(TNativeHandle Pipe, void* Buffer, size_t Size);

// An area of memory shared with a runner, mapped here at Base.
struct TSharedArea {
  TNativeHandle Handle = NoHandle;
  unsigned char* Base = nullptr;
  size_t Size = 0;
};
// A zeroed area of Size bytes, mapped read-write here (Populated: its pages allocated now) or
// read-only (they are allocated as the runner writes them). Raises EOSError.
TSharedArea MakeSharedArea(const char* Name, size_t Size, bool Writable, bool Populated);
// Unmaps and closes it; Area is empty afterwards.
void FreeSharedArea(TSharedArea& Area);

// The memory the system says is available, in bytes (0 when it does not say).
size_t AvailableMemory();

// A number from the system's source of randomness: a job's number, a run's seed.
uint64_t UnguessableNumber();

}  // namespace trelvik
