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

void TKernelRunner::MakeSampleLog() {
  const size_t blocks = CallsPerRun(FData.Benchmark().size());
  if (blocks == 0) return;
  FLogSize = (blocks * sizeof(TsdSampleBlock) + 4095) / 4096 * 4096;
  FLogFd = memfd_create("trelvik-samples", MFD_CLOEXEC);
  if (FLogFd < 0)
    throw EOSError(std::string("memfd_create failed. ") + std::strerror(errno), errno);
  // Sparse until a timing job touches it: a runner that only validates costs no memory here.
  void* m = MAP_FAILED;
  if (ftruncate(FLogFd, static_cast<off_t>(FLogSize)) == 0)
    m = mmap(nullptr, FLogSize, PROT_READ, MAP_SHARED, FLogFd, 0);
  if (m == MAP_FAILED) {
    const int err = errno;
    close(FLogFd);
    FLogFd = -1;
    throw EOSError(std::string("mmap failed. ") + std::strerror(err), err);
  }
  FLog = static_cast<const unsigned char*>(m);
}

uint64_t TKernelRunner::DrawSecret() {
  uint64_t value = 0;
  while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
    if (errno != EINTR)
      throw EOSError(std::string("getrandom failed. ") + std::strerror(errno), errno);
  return value;
}

namespace {

struct TRunRecord {
  uint64_t Seed = 0;
  std::vector<uint64_t> Calls;
  std::vector<TSampleArray> Samples;
};

}  // namespace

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
  // A reply before the runner's last stop is out of turn, unless the runner refused the job.
  auto replied = [&] {
    pollfd p{FSocket, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  };
  std::array<TRunRecord, NOOFRERUNS> runs;
  int64_t seen[NOOFRERUNS] = {}, waited[NOOFRERUNS] = {}, ran[NOOFRERUNS] = {};
  bool clockFailed = false;
  TRunStops::TEvent event = TRunStops::TEvent::Stopped;
  bool early = false;
  {
    TRunStops stops(FProcess->Pid(), FOptions.Limits.TimingSeconds, FOptions.Cancelled);
    int64_t released = 0, stopped = 0;
    event = stops.WaitForStop(stopped);  // ready
    for (uint32_t j = 0; j < NOOFRERUNS && event == TRunStops::TEvent::Stopped; ++j) {
      if ((early = replied())) break;
      TRunRecord& run = runs[j];
      // Drawn now, while the runner cannot run: nothing it did before can have used it.
      run.Seed = DrawSecret();
      __atomic_store_n(&header->RunSeed, run.Seed, __ATOMIC_RELEASE);
      const TRunStops::TAccounts before = stops.Accounts();
      int64_t clockStart = 0, clockEnd = 0;
      if (Clock != nullptr && !Clock->QueryPerformanceCounter(clockStart)) clockFailed = true;
      stops.Continue(released);
      event = stops.WaitForStop(stopped);
      if (Clock != nullptr && !Clock->QueryPerformanceCounter(clockEnd)) clockFailed = true;
      if (event != TRunStops::TEvent::Stopped) break;
      seen[j] = stopped - released;
      outcome.Ticks[j] = Clock != nullptr ? clockEnd - clockStart : seen[j];
      const TRunStops::TAccounts after = stops.Accounts();
      waited[j] = after.Waited - before.Waited;
      ran[j] = after.RunnerRan - before.RunnerRan;
      // The checked calls, chosen after the run, read before the runner goes on.
      run.Calls = ChooseCheckedCalls(calls, CHECKEDCALLSPERRUN, DrawSecret());
      if (calls * sizeof(TsdSampleBlock) > FLogSize) run.Calls.clear();
      run.Samples.resize(run.Calls.size());
      for (size_t i = 0; i < run.Calls.size(); ++i)
        std::memcpy(run.Samples[i].data(), FLog + run.Calls[i] * sizeof(TsdSampleBlock),
                    sizeof(TsdSampleBlock));
      if (j + 1 == NOOFRERUNS && calls > 0 && calls * sizeof(TsdSampleBlock) <= FLogSize)
        outcome.Sample1 = FLog[(calls - 1) * sizeof(TsdSampleBlock) + 1];
    }
    if (event == TRunStops::TEvent::Stopped) {
      early = early || replied();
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
    if (cancelled) throw ERunnerCancelled();
    outcome.Reason = FFailed;
    return outcome;
  }
  // A reply waiting at a stop: the runner refused the job or its kernel failed, which the
  // reply says, or the reply is forged; the runs did not all happen, so nothing is checked.
  for (const TRunRecord& run : runs) {
    if (early) break;
    const std::string miss = CheckTimedCalls<TTestData>(
        sets, run.Seed, run.Calls,
        std::span<const TsdSampleBlock>(reinterpret_cast<const TsdSampleBlock*>(run.Samples.data()),
                                        run.Samples.size()),
        InverseDCT_Ref_Pas_1_a, SAMPLELIMIT);
    if (!miss.empty()) {
      // What the program saw decides; whatever the runner would still say does not matter.
      GiveUp(miss);
      outcome.Reason = miss;
      return outcome;
    }
  }
  TRunnerReply reply;
  if (!AwaitReply(request, reply, FOptions.Limits.TimingSeconds)) {
    outcome.Reason = FFailed;
    return outcome;
  }
  if (reply.Status != TReplyStatus::Ok) {
    outcome.Reason =
        reply.Status == TReplyStatus::BadRequest
            ? "the kernel runner refused the job: " + Sanitized(reply.Reason, ReasonSize)
            : RunnerReason(reply.Reason, ReasonSize);
    return outcome;
  }
  if (early) {
    GiveUp("the kernel runner answered out of turn");
    outcome.Reason = FFailed;
    return outcome;
  }
  for (uint32_t j = 0; j < NOOFRERUNS; ++j) {
    outcome.ClaimedTicks[j] = reply.Ticks[j];
    // A claim is a lie when it is lower than the program's count by more than the slack, less
    // the time the system says either process waited for a processor (a busy machine's delays
    // in waking them are no lie); or lower than the time the system says the runner ran, which
    // its own count of the run must hold. The score keeps the whole of the program's count.
    const int64_t slack = ClaimSlack(seen[j]);
    if (reply.Ticks[j] < seen[j] - waited[j] - slack || reply.Ticks[j] < ran[j] - slack) {
      outcome.Reason = "reported a time the program did not see";
      return outcome;
    }
  }
  if (clockFailed) {
    outcome.Reason = "QueryPerformanceCounter failed";
    return outcome;
  }
  outcome.CheckedCalls = calls > 0 ? CHECKEDCALLSPERRUN : 0;
  outcome.Ok = true;
  return outcome;
}

}  // namespace trelvik
