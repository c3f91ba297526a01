#include "runner/client/RunStops.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "base/Clock.h"

namespace trelvik {
namespace {

// Through the system calls: this libc's header declares its wrappers without C linkage.
int PidFdOpen(pid_t Pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, Pid, 0));
}
int PidFdSignal(int PidFd, int Signal) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, PidFd, Signal, nullptr, 0));
}

}  // namespace

TRunStops::TRunStops(TRunnerProcess& Runner, double Seconds, std::function<bool()> Cancelled)
    : FCancelled(std::move(Cancelled)) {
  const pid_t Pid = Runner.Pid();
  // Through a pidfd, so that neither the wait nor the watchdog's kill can reach another
  // process that took the number of a runner already collected.
  FPidFd = PidFdOpen(Pid);
  FRunnerStat = open(("/proc/" + std::to_string(Pid) + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC);
  FOwnStat = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  FWatchdog = std::thread([this, Deadline = MonotonicSeconds() + Seconds] { Watch(Deadline); });
}

TRunStops::~TRunStops() {
  StopWatching();
  for (int fd : {FPidFd, FRunnerStat, FOwnStat})
    if (fd >= 0) close(fd);
}

void TRunStops::Kill() {
  if (FPidFd >= 0) PidFdSignal(FPidFd, SIGKILL);
}

TRunStops::TEvent TRunStops::WaitForStop(int64_t& Now) {
  siginfo_t Info{};
  for (;;) {
    // WNOWAIT: an end stays for the owner to collect; a stop is taken below.
    const int Rc = FPidFd < 0 ? -1
                              : waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(FPidFd),
                                       &Info, WSTOPPED | WEXITED | WNOWAIT);
    QueryMonotonicCounter(Now);
    if (Rc != 0 && errno == EINTR) continue;
    if (Rc != 0 || Info.si_code == CLD_EXITED || Info.si_code == CLD_KILLED ||
        Info.si_code == CLD_DUMPED) {
      const std::lock_guard<std::mutex> Lock(FMutex);
      FDone = true;
      return FKilledFor;
    }
    if (Info.si_code == CLD_STOPPED || Info.si_code == CLD_TRAPPED) {
      siginfo_t Taken{};
      waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(FPidFd), &Taken, WSTOPPED | WNOHANG);
      return TEvent::Stopped;
    }
  }
}

namespace {

// The fields of a schedstat file: nanoseconds run, and nanoseconds waited for a processor.
std::array<int64_t, 2> Schedstat(int Fd) {
  char text[96];
  const ssize_t got = Fd < 0 ? -1 : pread(Fd, text, sizeof text - 1, 0);
  if (got <= 0) return {0, 0};
  text[got] = '\0';
  char* end = nullptr;
  const int64_t ran = std::strtoll(text, &end, 10);
  return {ran, std::strtoll(end, nullptr, 10)};
}

}  // namespace

TRunStops::TAccounts TRunStops::Accounts() const {
  const auto runner = Schedstat(FRunnerStat), own = Schedstat(FOwnStat);
  return {runner[1] + own[1], runner[0]};
}

bool TRunStops::Continue(int64_t& Now) {
  QueryMonotonicCounter(Now);
  return FPidFd >= 0 && PidFdSignal(FPidFd, SIGCONT) == 0;
}

}  // namespace trelvik
