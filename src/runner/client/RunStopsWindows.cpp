// The timed runs' stops on Windows: the runner sets its Stopped event and waits for Go; the
// program, woken by the event, suspends every thread of the runner (a thread the runner waits
// in cannot be trusted to stay waiting, and one that a kernel started would go on writing), and
// resumes them when it lets the runner go on. No job limit covers threads, so a runner seen
// with more than one at a stop makes the whole job unsound.

#include <windows.h>

#include <tlhelp32.h>

#include "base/Clock.h"
#include "runner/client/RunStops.h"

namespace trelvik {
namespace {

// The exit code of a runner the watchdog ended.
constexpr UINT kWatchdogCode = 0xDEAD;

// The threads of process Pid, as the system lists them now.
std::vector<DWORD> ThreadsOf(DWORD Pid) {
  std::vector<DWORD> threads;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return threads;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == Pid) threads.push_back(entry.th32ThreadID);
  CloseHandle(snapshot);
  return threads;
}

}  // namespace

TRunStops::TRunStops(TRunnerProcess& Runner, double Seconds, std::function<bool()> Cancelled)
    : FCancelled(std::move(Cancelled)) {
  FProcess = Runner.Process();
  FStopped = Runner.StoppedEvent();
  FGo = Runner.GoEvent();
  FPid = static_cast<DWORD>(Runner.Pid());
  FWatchdog = std::thread([this, Deadline = MonotonicSeconds() + Seconds] { Watch(Deadline); });
}

TRunStops::~TRunStops() {
  StopWatching();
  for (HANDLE thread : FSuspended) {
    ResumeThread(thread);
    CloseHandle(thread);
  }
}

void TRunStops::Kill() {
  TerminateProcess(FProcess, kWatchdogCode);
}

TRunStops::TEvent TRunStops::WaitForStop(int64_t& Now) {
  HANDLE waited[2] = {FStopped, FProcess};
  const DWORD woken = WaitForMultipleObjects(2, waited, FALSE, INFINITE);
  QueryMonotonicCounter(Now);
  auto ended = [this] {
    const std::lock_guard<std::mutex> Lock(FMutex);
    FDone = true;
    return FKilledFor;
  };
  if (woken != WAIT_OBJECT_0) return ended();
  // Every thread suspended, then counted again: one started meanwhile is seen too.
  const std::vector<DWORD> threads = ThreadsOf(FPid);
  for (DWORD id : threads) {
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, id);
    if (thread == nullptr) continue;
    if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
      CloseHandle(thread);
      continue;
    }
    FSuspended.push_back(thread);
  }
  const size_t after = ThreadsOf(FPid).size();
  // A runner ended (by the watchdog, say) just after it stopped has no threads left to count.
  if (threads.empty() || after == 0 || WaitForSingleObject(FProcess, 0) == WAIT_OBJECT_0) {
    if (WaitForSingleObject(FProcess, 1000) == WAIT_OBJECT_0) return ended();
    FUnsound = "its threads could not be counted";
  } else if (threads.size() != 1 || after != 1 || FSuspended.size() != 1) {
    FUnsound = "started a thread";
  }
  return TEvent::Stopped;
}

TRunStops::TAccounts TRunStops::Accounts() const {
  // The system keeps no account of waiting for a processor, and its account of run time
  // (GetThreadTimes) is too coarse to judge a run of milliseconds by.
  TAccounts accounts;
  accounts.WaitsAccounted = false;
  return accounts;
}

bool TRunStops::Continue(int64_t& Now) {
  QueryMonotonicCounter(Now);
  const bool going = SetEvent(FGo) != 0;
  for (HANDLE thread : FSuspended) {
    ResumeThread(thread);
    CloseHandle(thread);
  }
  FSuspended.clear();
  return going && WaitForSingleObject(FProcess, 0) == WAIT_TIMEOUT;
}

}  // namespace trelvik
