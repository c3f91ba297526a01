// The program's side of the timing job: it releases each run, counts its time itself, reads the
// sample log while the runner is stopped and checks calls it chooses only then.

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/Exceptions.h"
#include "benchmark/TimingHarness.h"
#include "idct/ReferenceKernel.h"
#include "runner/client/KernelRunner.h"
#include "runner/client/RunStops.h"

namespace trelvik {

using namespace runner;

// Makes the log that a timing job's output blocks are read from: one TsdSampleBlock for each call
// of a run, in a memfd that this process maps read-only. With no benchmark calls it makes nothing,
// and a failure raises EOSError with no descriptor left open.
void TKernelRunner::MakeSampleLog() {
  const size_t blocks = CallsPerRun(FData.Benchmark().size());
  if (blocks == 0) return;
  // Rounded up to whole 4096-byte pages: 5000 bytes give 9095 / 4096 = 2 pages, so 8192, while
  // exactly 4096 stays 4096.
  FLogSize = (blocks * sizeof(TsdSampleBlock) + 4095) / 4096 * 4096;
  FLogFd = memfd_create("trelvik-samples", MFD_CLOEXEC);
  if (FLogFd < 0)
    throw EOSError(std::string("memfd_create failed. ") + std::strerror(errno), errno);
  // Sparse until a timing job touches it: a runner that only validates costs no memory here.
  void* m = MAP_FAILED;
  // The file needs its size before it is mapped, since touching a page past its end would raise
  // SIGBUS. If the resize fails, m keeps MAP_FAILED and both failures share the cleanup below.
  if (ftruncate(FLogFd, static_cast<off_t>(FLogSize)) == 0)
    m = mmap(nullptr, FLogSize, PROT_READ, MAP_SHARED, FLogFd, 0);
  if (m == MAP_FAILED) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    close(FLogFd);
    FLogFd = -1;
    throw EOSError(std::string("mmap failed. ") + std::strerror(err), err);
  }
  FLog = static_cast<const unsigned char*>(m);
}

// Returns eight bytes from the kernel's random source, retrying when a signal interrupts the call.
// Any other failure raises EOSError, so no job goes on with a predictable value.
uint64_t TKernelRunner::DrawSecret() {
  uint64_t value = 0;
  while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
    if (errno != EINTR)
      throw EOSError(std::string("getrandom failed. ") + std::strerror(errno), errno);
  return value;
}

// Lends the sample log just for the length of the job. If the runner has already failed or the log
// cannot be lent, FFailed holds the reason and no run starts.
TTimingOutcome TKernelRunner::Time(TTickCounter* Clock) {
  Greet();
  if (!FFailed.empty() || !LendSampleLog(true)) {
    TTimingOutcome outcome;
    outcome.Reason = FFailed;
    return outcome;
  }
  const TTimingOutcome outcome = TimeRuns(Clock);
  LendSampleLog(false);
  return outcome;
}

// Sends one request, then steps the runner from stop to stop: seed, release, wait, judge. The
// reply is read only after the logs have passed, so the runner's claims cannot stand in for the
// evidence.
TTimingOutcome TKernelRunner::TimeRuns(TTickCounter* Clock) {
  Greet();
  TTimingOutcome outcome;
  const std::span<const TTestData> sets = FData.Benchmark();
  const uint64_t calls = CallsPerRun(sets.size());
  TRunnerRequest request;
  request.Op = TOp::Time;
  request.Count = static_cast<uint32_t>(sets.size());
  if (!Send(request)) {
    outcome.Reason = FFailed;
    return outcome;
  }
  auto* header = reinterpret_cast<TExchangeHeader*>(FExchange);
  const TSampleLogView log{FLog, FLogSize / sizeof(TsdSampleBlock)};
  // A reply before the runner's last stop is out of turn, unless the runner refused the job.
  auto replied = [&] {
    // A zero timeout makes this a peek that never blocks and leaves the message queued for
    // AwaitReply; a hangup counts too.
    pollfd p{FSocket, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  };
  TTimingEvidence evidence;
  TRunStops::TEvent event = TRunStops::TEvent::Stopped;
  {
    TRunStops stops(FProcess->Pid(), FOptions.Limits.TimingSeconds, FOptions.Cancelled);
    int64_t released = 0, stopped = 0;
    event = stops.WaitForStop(stopped);  // ready
    for (uint32_t j = 0; j < NOOFRERUNS && event == TRunStops::TEvent::Stopped; ++j) {
      if ((evidence.RepliedEarly = replied())) break;
      TRunSeen& run = evidence.Runs[j];
      // Drawn now, while the runner cannot run: nothing it did before can have used it.
      const uint64_t seed = DrawSecret();
      __atomic_store_n(&header->RunSeed, seed, __ATOMIC_RELEASE);
      const TRunStops::TAccounts before = stops.Accounts();
      int64_t clockStart = 0, clockEnd = 0;
      if (Clock != nullptr && !Clock->QueryPerformanceCounter(clockStart))
        evidence.ClockFailed = true;
      stops.Continue(released);
      event = stops.WaitForStop(stopped);
      if (Clock != nullptr && !Clock->QueryPerformanceCounter(clockEnd))
        evidence.ClockFailed = true;
      if (event != TRunStops::TEvent::Stopped) break;
      // Kept on the monotonic counter even when Clock scripts the reported ticks, so the claims
      // are always judged against real time.
      run.Ticks = stopped - released;
      outcome.Ticks[j] = Clock != nullptr ? clockEnd - clockStart : run.Ticks;
      const TRunStops::TAccounts after = stops.Accounts();
      run.Waited = after.Waited - before.Waited;
      run.Ran = after.RunnerRan - before.RunnerRan;
      // Judged now, while the runner cannot run, on calls chosen only now.
      run.Miss =
          JudgeRunLog(sets, seed, log, ChooseCheckedCalls(calls, CHECKEDCALLSPERRUN, DrawSecret()),
                      &run.Failing);
      // The calls > 0 test also keeps calls - 1 from wrapping round.
      if (j + 1 == NOOFRERUNS && calls > 0 && calls <= log.Blocks) {
        TsdSampleBlock last;
        log.Read(calls - 1, last);
        outcome.Sample1 = last[1];
      }
    }
    // The runner is still held at its last stop and must be released once more before it can send
    // its reply.
    if (event == TRunStops::TEvent::Stopped) {
      evidence.RepliedEarly = evidence.RepliedEarly || replied();
      int64_t now = 0;
      stops.Continue(now);
    }
  }
  if (event != TRunStops::TEvent::Stopped) {
    const bool cancelled = event == TRunStops::TEvent::Cancelled;
    if (event == TRunStops::TEvent::Ended) {
      Died();
    } else {
      GiveUp(cancelled ? "cancelled" : TimedOutReason(FOptions.Limits.TimingSeconds));
    }
    // Thrown only after GiveUp has collected the runner.
    if (cancelled) throw ERunnerCancelled();
    outcome.Reason = FFailed;
    return outcome;
  }
  TTimingVerdict verdict = JudgeLogs(evidence);
  if (verdict.Ok) {
    TRunnerReply raw;
    if (!AwaitReply(request, raw, FOptions.Limits.TimingSeconds)) {
      outcome.Reason = FFailed;
      return outcome;
    }
    const TTimingReply reply = ParseTimingReply(raw);
    // Copied before JudgeReply, so the claims stay on record even when they are rejected.
    for (uint32_t j = 0; j < NOOFRERUNS; ++j) outcome.ClaimedTicks[j] = reply.Claims[j].Claimed();
    verdict = JudgeReply(evidence, reply);
  }
  if (verdict.EndRunner) GiveUp(verdict.Reason);
  outcome.Reason = verdict.Reason;
  outcome.FailingBlock = verdict.FailingBlock;
  if (verdict.Ok) outcome.CheckedCalls = calls > 0 ? CHECKEDCALLSPERRUN : 0;
  outcome.Ok = verdict.Ok;
  return outcome;
}

}  // namespace trelvik
