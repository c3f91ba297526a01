#pragma once
// Thread priority and the worker thread that runs a command's compute.
//
// Linux does not let an ordinary user raise a thread's priority again once lowered, so the
// priority a command asks for is applied to a fresh worker thread, never to the caller.

#include <functional>
#include <string>

namespace trelvik {

// The priority the compute of a command runs at. The commands set it (Validate All: idle,
// Benchmark All and Bench Test: highest).
enum class TCommandPriority { Normal, Idle, Highest };

// "SetThreadPriority to THREAD_PRIORITY_IDLE failed" (or ..._HIGHEST / ..._NORMAL).
std::string PriorityError(TCommandPriority Priority);

// Applies Priority to the calling thread; false when the system refuses. Idle is SCHED_IDLE;
// highest is nice -5 where permitted, else nice 0, else the thread's own nice.
bool ApplyThreadPriority(TCommandPriority Priority);
// Whether a fresh thread can be given Priority (tried on a probe thread, so the caller's own
// priority never changes).
bool CanApplyThreadPriority(TCommandPriority Priority);

// Runs Fn on a fresh thread started at Priority and waits for it, calling Waiting about every
// 20 ms meanwhile; rethrows what Fn raised. A refused priority raises EOSError(PriorityError).
void RunOnWorkerThread(const std::function<void()>& Fn, TCommandPriority Priority,
                       const std::function<void()>& Waiting);

}  // namespace trelvik
