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
#include <span>
#include <string>
#include <vector>

#include "base/Threads.h"
#include "runner/protocol/RunnerProtocol.h"
#include "validation/KernelCalls.h"
#include "validation/TestData.h"
#include "validation/Validation.h"

namespace trelvik {

// The data sets as every runner of one program run sees them: one sealed memfd, written once.
class TRunnerData {
 public:
  TRunnerData(std::span<const TTestData> Validate, std::span<const TTestData> Benchmark);
  ~TRunnerData();
  TRunnerData(const TRunnerData&) = delete;
  TRunnerData& operator=(const TRunnerData&) = delete;

  int Fd() const { return FFd; }
  std::span<const TTestData> Validate() const { return FValidate; }
  std::span<const TTestData> Benchmark() const { return FBenchmark; }
  // Whether Blocks is (a prefix of) one of the two arrays, and which.
  runner::TSource SourceOf(std::span<const TTestData> Blocks) const;

  // Blocks one job can take: the larger data set, and at least a few of the program's own.
  size_t MaxBlocks() const;
  // The exchange area runners use one after the other, so its pages are made once: taken by a
  // runner for its lifetime, or nothing while another holds it.
  struct TExchangeArea {
    int Fd = -1;
    unsigned char* Base = nullptr;
    size_t Size = 0;
  };
  bool TakeExchange(TExchangeArea& Area) const;
  void ReturnExchange(const unsigned char* Base) const;
  static TExchangeArea MakeExchange(size_t MaxBlocks);

 private:
  int FFd = -1;
  // Two: the runner at work and the next one, started ahead of its turn.
  mutable std::array<TExchangeArea, 2> FExchange;
  mutable std::array<bool, 2> FExchangeTaken{};
  std::span<const TTestData> FValidate;
  std::span<const TTestData> FBenchmark;
};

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

  pid_t Pid() const { return FPid; }

 private:
  void Greet();
  bool Exchange(runner::TRunnerRequest Request, runner::TRunnerReply& Reply, double Seconds);
  std::string DeathReason(int Status) const;
  void Stop();

  const TRunnerData& FData;
  TRunnerOptions FOptions;
  pid_t FPid = -1;
  int FSocket = -1;
  int FExchangeFd = -1;
  unsigned char* FExchange = nullptr;
  size_t FExchangeSize = 0;
  bool FSharedExchange = false;
  size_t FOutputCount = 0;
  size_t FCapacity = 0;
  uint64_t FNextJob = 1;
  char FDigit = '?';
  std::string FNote;
  std::string FFailed;
  std::string FDirectory;
  bool FQuitSent = false;
  bool FGreeted = false;
};

// Why the samples a kernel computed in the last timed pass are not the reference's (a kernel
// that behaves differently when timed), or empty: every sample within SAMPLELIMIT.
std::string CheckTimedSamples(std::span<const TsdSampleBlock> LastPass,
                              const std::vector<TSampleArray>& Reference);

// Where the program's runner lies: "trelvik-runner" beside the program file.
std::string DefaultRunnerPath();

// Starts a runner at Path with Args: Fds (each or -1) become its descriptors 3 to 5 and
// StdoutFd (or -1) its standard output; it runs in Directory with no environment and default
// signal handling. Returns 0 or an error number; Pid is set on success.
int SpawnRunner(const std::string& Path, const std::vector<std::string>& Args, const int Fds[3],
                int StdoutFd, const std::string& Directory, pid_t& Pid);
// An empty private directory for one runner (the caller removes it).
std::string MakeRunnerDirectory();
// "SIGSEGV" for SIGSEGV.
std::string SignalName(int Signal);

}  // namespace trelvik
