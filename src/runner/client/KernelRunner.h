#pragma once
// The program's side of a kernel runner: starts a fresh runner process for one kernel, hands
// it the data sets read-only, sends it jobs under a watchdog, checks every answer, and turns
// whatever ended the runner into the reason its kernel failed. The program's process never
// calls the kernel itself.

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/Threads.h"
#include "benchmark/TimedRun.h"
#include "benchmark/TimingHarness.h"
#include "runner/client/RunnerData.h"
#include "runner/client/RunnerProcess.h"
#include "runner/client/RunnerText.h"
#include "runner/client/TimingVerdict.h"
#include "runner/protocol/RunnerProtocol.h"
#include "validation/KernelCalls.h"
#include "validation/TestData.h"
#include "validation/Validation.h"

namespace trelvik {

// Time limits of one job.
struct TRunnerLimits {
  double ValidationSeconds = 10;  // one validation test of one kernel
  double KernelSeconds = 60;      // the validation tests of one kernel together
  double TimingSeconds = 60;      // one timing job
  // Run no kernel and list no plug-in without the runner's file system rules and seccomp
  // filter: fail it with "could not confine the kernel" instead.
  bool RequireConfinement = false;
  // A plug-in is other people's code: it runs, and is listed, only behind those walls, unless
  // this says otherwise (--allow-unconfined). Built-in kernels run where they can either way.
  bool AllowUnconfined = false;
};

// Whether a runner for a kernel (of a plug-in, or built in) must be confined under Limits.
inline bool ConfinementRequired(const TRunnerLimits& Limits, bool Plugin) {
  return Limits.RequireConfinement || (Plugin && !Limits.AllowUnconfined);
}

struct TRunnerOptions {
  std::string RunnerPath;  // the runner executable
  std::string KernelName;
  std::string PluginFile;  // the plug-in that holds the kernel; empty for a built-in one
  TCommandPriority Priority = TCommandPriority::Normal;
  TRunnerLimits Limits;
  // Asked about every 20 ms while a job runs (on the thread that waits for it): true gives the
  // job up at once. Empty: never.
  std::function<bool()> Cancelled;
};

// One timing job as the program saw it. The ticks are the program's own count of each run
// (from releasing it to seeing the runner stop after its last call); the runner's own count is
// a claim, only recorded, unless it does not fit the program's (ClaimFits).
struct TTimingOutcome {
  bool Ok = false;
  int64_t Ticks[2] = {};
  int64_t ClaimedTicks[2] = {};
  uint8_t Sample1 = 0;  // sample 1 of the last call of the last run, read by the program
  // Calls of each run checked against the reference (every run is timed by the program's clock
  // on inputs varied for it).
  uint32_t CheckedCalls = 0;
  std::string Reason;  // when not Ok
  // A call the checks found wrong: the input it was given (its data set's coefficients as
  // varied for it) and its table, to be replayed outside the timing.
  std::optional<TTestData> FailingBlock;
};

// A runner that was given up because the command was cancelled.
class ERunnerCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "Cancelled"; }
};

class TKernelRunner final : public TKernelCalls {
 public:
  // Starts the runner; it is greeted at its first use. A runner that cannot start raises
  // EOSError; one that starts but dies or answers wrongly is not an error here: Failed() says
  // why, and every job fails with that reason.
  TKernelRunner(const TRunnerData& Data, TRunnerOptions Options);
  ~TKernelRunner() override;
  TKernelRunner(const TKernelRunner&) = delete;
  TKernelRunner& operator=(const TKernelRunner&) = delete;

  // The kernel's entry-address digit as the runner reports it ('?' when it did not say).
  char Digit();
  // A note of the runner about itself (it runs without its filter), said once; may be empty.
  const std::string& Note();
  // The walls the runner lives behind: its namespaces and seccomp filter as the system shows
  // them, its file system rules as it says; on Windows its job object, as the system shows it.
  // Known once it has been greeted.
  struct TWalls {
    bool Namespaces = false;
    bool Landlock = false;
    bool Seccomp = false;
    bool JobObject = false;
  };
  const TWalls& Walls();
  // Why the runner cannot serve any more jobs; empty while it can.
  const std::string& Failed() const { return FFailed; }

  TCallOutcome Run(const TCallBatch& Batch) override;
  std::span<const TBlockOutput> Outputs() const override;
  // The timing job: NOOFRERUNS runs over the benchmark sets, each released and timed by this
  // program, on inputs varied from a seed drawn for it, CHECKEDCALLSPERRUN of its calls chosen
  // afterwards checked against the reference. Not Ok: the reason, among them "computed other
  // samples while timed (pass P, data set N)" and "reported a time the program did not see".
  // Clock gives the ticks of each run (a test scripts it); null: the monotonic counter. The
  // runner's claims are checked against the monotonic counter either way.
  TTimingOutcome Time(TTickCounter* Clock = nullptr);

  pid_t Pid() const;

 private:
  void Greet();
  void AddPlugin(TRunnerStart& Start);
  // Platform (KernelRunnerLinux.cpp, ...): what the system shows of the runner's confinement,
  // before its first job; why it ended.
  void CheckConfinement();
  std::string DeathReason() const;
  // Why a runner that exited (not one an exception or a signal ended) ended.
  std::string ExitReason() const;
  // The runner's fault record as it stands (its word); ending a runner that is not confined.
  runner::TFaultRecord RecordedFault() const;
  void RefuseUnconfined();
  // Whether the runner's end is the user's cancel (Ctrl-C reached it before the program).
  bool EndedByCancel();
  // Sends Request and waits Seconds for its reply, and never past Budget (MonotonicSeconds;
  // 0: none).
  bool Exchange(runner::TRunnerRequest Request, runner::TRunnerReply& Reply, double Seconds,
                double Budget = 0);
  // Whether a message waits on the control channel (1), none (0), none and it is closed (-1).
  int Pending() const;
  bool Send(runner::TRunnerRequest& Request);
  bool AwaitReply(const runner::TRunnerRequest& Request, runner::TRunnerReply& Reply,
                  double Seconds, double Budget = 0);
  // Both collect the runner and set Failed; they return false. Died raises ERunnerCancelled
  // instead for a runner that the user's cancel ended while the command is being cancelled.
  bool Died();
  bool GiveUp(std::string Reason);
  static std::string TimedOutReason(double Seconds);
  void MakeSampleLog();
  // Lends the sample log for a timing job (its full size) or takes it back (none at all, so a
  // write by the runner outside a job faults and no memory stays with an idle runner). False:
  // the runner was given up.
  bool LendSampleLog(bool Lend);
  TTimingOutcome TimeRuns(TTickCounter* Clock);
  void Stop();

  const TRunnerData& FData;
  TRunnerOptions FOptions;
  std::unique_ptr<TRunnerProcess> FProcess;
  TNativeHandle FChannel = NoHandle;
  TSharedArea FExchange;
  bool FSharedExchange = false;
  size_t FOutputCount = 0;
  // The sample log of timed runs: this runner's alone, so no other runner can write into it.
  TSharedArea FLog;
  size_t FCapacity = 0;
  char FDigit = '?';
  TWalls FWalls;
  std::string FNote;
  std::string FFailed;
  bool FQuitSent = false;
  bool FGreeted = false;
  double FKernelDeadline = 0;  // when its validation tests have had their time; 0: not begun
};

}  // namespace trelvik
