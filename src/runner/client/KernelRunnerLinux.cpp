// The runner's plumbing on Linux: the plug-in's bytes on a sealed memfd, the confinement the
// system shows in /proc, the signal that ended it, the sample log lent by resizing its memfd.

#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/Clock.h"
#include "base/Exceptions.h"
#include "benchmark/TimingHarness.h"
#include "runner/client/KernelRunner.h"

namespace trelvik {

using namespace runner;

void TKernelRunner::MakeSampleLog() {
  const auto blocks = static_cast<size_t>(CallsPerRun(FData.Benchmark().size()));
  if (blocks == 0) return;
  // Sparse until a timing job touches it: a runner that only validates costs no memory here.
  FLog = MakeSharedArea("trelvik-samples", (blocks * sizeof(TsdSampleBlock) + 4095) / 4096 * 4096,
                        false, false);
}

bool TKernelRunner::LendSampleLog(bool Lend) {
  if (FLog.Handle < 0) return true;
  if (ftruncate(FLog.Handle, Lend ? static_cast<off_t>(FLog.Size) : 0) == 0) return true;
  const int err = errno;
  return GiveUp(std::string("the sample log could not be ") + (Lend ? "lent" : "taken back") +
                ": " + std::strerror(err));
}

void TKernelRunner::CheckConfinement() {
  // Before the first job, as the system reports it: the runner's word proves nothing. Its one
  // filter, or none where the system gave it none (it has said so, and a constructor cannot
  // remove a filter); never a second, and never without no-new-privileges.
  const TRunnerProcess::TConfinement state = FProcess->Confinement();
  const bool filtered = state.NoNewPrivs && state.OwnFilters == 1;
  const bool unfiltered = state.NoNewPrivs && state.OwnFilters == 0;
  if (filtered ||
      (unfiltered && !ConfinementRequired(FOptions.Limits, !FOptions.PluginFile.empty()))) {
    if (unfiltered && FNote.empty()) FNote = "runs without its seccomp filter";
    FWalls.Namespaces = state.OwnNamespaces;
    FWalls.Seccomp = filtered;
    FWalls.Landlock = FNote.find("runs without its file system rules") == std::string::npos;
    // A runner that does not say so, yet shows no namespaces of its own, is said to lack them.
    if (!state.OwnNamespaces && FNote.find("runs without its namespaces") == std::string::npos)
      FNote += (FNote.empty() ? "" : "; ") + std::string("runs without its namespaces");
    return;
  }
  RefuseUnconfined();
}

std::string TKernelRunner::DeathReason() const {
  const TRunnerEnd& end = FProcess->End();
  const TFaultRecord fault = RecordedFault();
  const std::string where = FaultPlace(fault);
  if (end.Exited) return ExitReason();
  const int signal = end.Signal;
  if (fault.Signal != static_cast<uint32_t>(signal)) return end.Reason();
  if (signal == SIGSEGV && fault.StackOverflow != 0) return "stack overflow";
  std::string reason = end.Reason();
  if (!where.empty()) reason += " at " + where;
  if (signal == SIGSYS) {
    char* name =
        seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, static_cast<int>(fault.Syscall));
    reason += " (forbidden system call " +
              (name != nullptr ? std::string(name) : std::to_string(fault.Syscall)) + ")";
    std::free(name);
  }
  return reason;
}

bool TKernelRunner::EndedByCancel() {
  // A terminal's Ctrl-C goes to the whole process group, so the runner may die of it before the
  // program's own handler has asked the command to end: a runner ended by SIGINT or SIGTERM
  // while the program is asked to end is the user's cancel, not the kernel's failure.
  const TRunnerEnd& end = FProcess->End();
  if (!FOptions.Cancelled || end.Exited || (end.Signal != SIGINT && end.Signal != SIGTERM))
    return false;
  // The same signal reaches the program at once; its handler may still be on its way.
  for (const double until = MonotonicSeconds() + 0.25;
       !FOptions.Cancelled() && MonotonicSeconds() < until;)
    usleep(2000);
  return FOptions.Cancelled();
}

}  // namespace trelvik
