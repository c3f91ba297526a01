#pragma once
// The runner's timing job: NOOFRERUNS runs of the harness over the benchmark sets, each released
// by the program and ended by stopping this process (StopForTheProgram), every call's samples in
// the sample log.

#include <span>

#include "benchmark/TimingHarness.h"
#include "idct/IDCTTypes.h"
#include "runner/protocol/RunnerProtocol.h"
#include "validation/TestData.h"

namespace trelvik::runner {

struct TTimingJob {
  TIDCTFunction Kernel = nullptr;
  std::span<const TTestData> Sets;
  std::span<TsdSampleBlock> Log;      // the sample log, mapped from SampleLogFd
  TExchangeHeader* Header = nullptr;  // where the program leaves each run's seed
  TTickCounter* Counter = nullptr;    // the runner's own clock, for its claims
};

// Runs the job; Reply gets the runner's own ticks of each run (claims the program compares with
// its own count), for the caller to send. A job refused or failed is answered here at once, and
// then this process stops, so that the program, waiting for a stop, sees the answer: false.
bool RunTimingJob(const TTimingJob& Job, TRunnerReply& Reply);

}  // namespace trelvik::runner
