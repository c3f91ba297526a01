#pragma once
// The program's side of a kernel runner: starts a fresh runner process for one kernel, hands
// it the data sets read-only, sends it jobs under a watchdog, checks every answer, and turns
// whatever ended the runner into the reason its kernel failed. The program's process never
// calls the kernel itself.

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/Threads.h"
#include "runner/client/RunnerData.h"
#include "runner/client/RunnerProcess.h"
#include "runner/protocol/RunnerProtocol.h"
#include "validation/KernelCalls.h"
#include "validation/TestData.h"
#include "validation/Validation.h"

namespace trelvik {

// Time limits of one job.
struct TRunnerLimits {
  double ValidationSeconds = 10;  // one validation test of one kernel
  double TimingSeconds = 60;      // one timing job
};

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

struct TTimingOutcome {
  bool Ok = false;
  int64_t Ticks[2] = {};
  uint8_t Sample1 = 0;
  std::span<const TsdSampleBlock> LastPass;  // one block per benchmark set
  std::string Reason;                        // when not Ok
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
  // Why the runner cannot serve any more jobs; empty while it can.
  const std::string& Failed() const { return FFailed; }

  TCallOutcome Run(const TCallBatch& Batch) override;
  std::span<const TBlockOutput> Outputs() const override;
  TTimingOutcome Time();

  pid_t Pid() const;

 private:
  void Greet();
  bool Exchange(runner::TRunnerRequest Request, runner::TRunnerReply& Reply, double Seconds);
  std::string DeathReason() const;
  // Bytes waiting on the control socket (0: none, -1: none and it is closed or empty).
  ssize_t Pending() const;
  void Stop();

  const TRunnerData& FData;
  TRunnerOptions FOptions;
  std::unique_ptr<TRunnerProcess> FProcess;
  int FSocket = -1;
  int FExchangeFd = -1;
  unsigned char* FExchange = nullptr;
  size_t FExchangeSize = 0;
  bool FSharedExchange = false;
  size_t FOutputCount = 0;
  size_t FCapacity = 0;
  char FDigit = '?';
  std::string FNote;
  std::string FFailed;
  bool FQuitSent = false;
  bool FGreeted = false;
};

// Why the samples a kernel computed in the last timed pass are not the reference's (a kernel
// that behaves differently when timed), or empty: every sample within SAMPLELIMIT.
std::string CheckTimedSamples(std::span<const TsdSampleBlock> LastPass,
                              const std::vector<TSampleArray>& Reference);

}  // namespace trelvik
