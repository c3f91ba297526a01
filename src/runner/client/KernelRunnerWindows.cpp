// The runner's plumbing on Windows: the job object the system shows it in, the exception or
// exit code that ended it, the sample log as a section of its own.

#include <windows.h>

#include "base/Clock.h"
#include "benchmark/TimingHarness.h"
#include "runner/client/KernelRunner.h"

namespace trelvik {

using namespace runner;

namespace {

constexpr DWORD kStackOverflow = 0xC00000FD;
constexpr DWORD kControlCExit = 0xC000013A;

}  // namespace

void TKernelRunner::MakeSampleLog() {
  const auto blocks = static_cast<size_t>(CallsPerRun(FData.Benchmark().size()));
  if (blocks == 0) return;
  // Its pages are the system's zero pages until a timing job writes them.
  FLog = MakeSharedArea("trelvik-samples", (blocks * sizeof(TsdSampleBlock) + 4095) / 4096 * 4096,
                        false, false);
}

bool TKernelRunner::LendSampleLog(bool /*Lend*/) {
  // A section cannot shrink under a view the runner holds: the log stays lent for the runner's
  // life. It is this runner's alone, so only its own jobs' logs can be written outside a job,
  // and each run is judged on what the program reads at its stop.
  return true;
}

void TKernelRunner::CheckConfinement() {
  // Before the first job, as the system reports it: the job the program made holds the runner,
  // alone, with the job's limits.
  if (FProcess->Confinement().JobObject) {
    FWalls.JobObject = true;
    return;
  }
  if (!ConfinementRequired(FOptions.Limits, !FOptions.PluginFile.empty())) {
    FNote += (FNote.empty() ? "" : "; ") + std::string("runs without its job object");
    return;
  }
  RefuseUnconfined();
}

std::string TKernelRunner::DeathReason() const {
  const TRunnerEnd& end = FProcess->End();
  if (end.Exited) return ExitReason();
  const auto code = static_cast<DWORD>(end.Signal);
  if (code == kStackOverflow) return "stack overflow";
  const TFaultRecord fault = RecordedFault();
  // The record is the runner's word: believed only about the exception the system reports.
  if (fault.Signal != code) return end.Reason();
  // An access violation at the stack's end is the stack running out.
  if (fault.StackOverflow != 0) return "stack overflow";
  std::string reason = end.Reason();
  const std::string where = FaultPlace(fault);
  if (!where.empty()) reason += " at " + where;
  return reason;
}

bool TKernelRunner::EndedByCancel() {
  // A runner that Ctrl+C ended while the program is asked to end is the user's cancel, not the
  // kernel's failure; the program's own handler may still be on its way.
  const TRunnerEnd& end = FProcess->End();
  if (!FOptions.Cancelled || end.Exited || static_cast<DWORD>(end.Signal) != kControlCExit)
    return false;
  for (const double until = MonotonicSeconds() + 0.25;
       !FOptions.Cancelled() && MonotonicSeconds() < until;)
    Sleep(2);
  return FOptions.Cancelled();
}

}  // namespace trelvik
