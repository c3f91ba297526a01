// The program's side of a runner, the same on every platform: the jobs, their deadlines, and
// every check of what the runner answers. What the system does for it is the platform's
// (KernelRunnerLinux.cpp, RunnerSystem.h, RunnerProcess.h, RunStops.h).

#include "runner/client/KernelRunner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/Clock.h"
#include "base/Exceptions.h"
#include "benchmark/TimingHarness.h"
#include "idct/ReferenceKernel.h"
#include "runner/client/PluginImage.h"
#include "runner/client/RunStops.h"

namespace trelvik {
namespace {

using namespace runner;

std::string Seconds(double Value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", Value);
  return text;
}

}  // namespace

TKernelRunner::TKernelRunner(const TRunnerData& Data, TRunnerOptions Options)
    : FData(Data), FOptions(std::move(Options)) {
  FSharedExchange = Data.TakeExchange(FExchange);
  if (!FSharedExchange) FExchange = TRunnerData::MakeExchange(Data.MaxBlocks());
  // What an earlier runner left in the area says nothing about this one.
  std::memset(FExchange.Base, 0, sizeof(TExchangeHeader));
  FCapacity = Data.MaxBlocks();
  reinterpret_cast<TExchangeHeader*>(FExchange.Base)->Capacity = FCapacity;

  TChannelEnds channel;
  try {
    channel = MakeChannel();
  } catch (...) {
    Stop();
    throw;
  }
  FChannel = channel.Ours;

  TRunnerStart start;
  start.Path = FOptions.RunnerPath.empty() ? DefaultRunnerPath() : FOptions.RunnerPath;
  start.Args = {"--kernel", FOptions.KernelName, "--priority",
                FOptions.Priority == TCommandPriority::Idle      ? "idle"
                : FOptions.Priority == TCommandPriority::Highest ? "highest"
                                                                 : "normal"};
  if (ConfinementRequired(FOptions.Limits, !FOptions.PluginFile.empty()))
    start.Args.push_back("--require-confinement");
  start.Handles = {channel.Theirs, Data.Handle(), FExchange.Handle, NoHandle, NoHandle};
  try {
    if (!FOptions.PluginFile.empty()) AddPlugin(start);
    MakeSampleLog();
    start.Handles[3] = FLog.Handle;
    start.Label = FOptions.KernelName;
    FProcess = std::make_unique<TRunnerProcess>(std::move(start));
  } catch (...) {
    CloseNativeHandle(channel.Theirs);
    Stop();
    throw;
  }
  CloseNativeHandle(channel.Theirs);
}

void TKernelRunner::AddPlugin(TRunnerStart& Start) {
  // The bytes the listing read, never the file on disk again.
  const std::shared_ptr<const TPluginImage> image = PluginImage(FOptions.PluginFile);
  AddPluginArguments(*image, FOptions.PluginFile, Start.Args, Start.Handles[4]);
}

void TKernelRunner::Greet() {
  // Asked once, at the first use: a runner started ahead of its turn gets ready meanwhile.
  if (FGreeted) return;
  FGreeted = true;
  TRunnerRequest hello;
  hello.Op = TOp::Hello;
  TRunnerReply reply;
  if (Exchange(hello, reply, FOptions.Limits.ValidationSeconds)) {
    if ((reply.Digit >= '0' && reply.Digit <= '9') || (reply.Digit >= 'A' && reply.Digit <= 'F'))
      FDigit = static_cast<char>(reply.Digit);
    FNote = Sanitized(reply.Reason, ReasonSize);
    CheckConfinement();
    // The runner has mapped the log by its greeting: from now on it holds it only in a job.
    if (FFailed.empty()) LendSampleLog(false);
  }
}

char TKernelRunner::Digit() {
  Greet();
  return FDigit;
}

const TKernelRunner::TWalls& TKernelRunner::Walls() {
  Greet();
  return FWalls;
}

const std::string& TKernelRunner::Note() {
  Greet();
  return FNote;
}

TKernelRunner::~TKernelRunner() {
  Stop();
}

pid_t TKernelRunner::Pid() const {
  return FProcess ? FProcess->Pid() : -1;
}

void TKernelRunner::Stop() {
  if (FProcess && !FProcess->Ended()) {
    if (FFailed.empty() && FChannel != NoHandle && !FQuitSent) {
      TRunnerRequest quit;
      quit.Op = TOp::Quit;
      quit.JobId = UnguessableNumber();
      FQuitSent = SendOnChannel(FChannel, &quit, sizeof quit);
    }
    // A runner that does not end promptly after Quit is ended.
    if (FQuitSent) FProcess->Wait(NoHandle, MonotonicSeconds() + 0.1);
    FProcess->Kill();
  }
  FProcess.reset();
  CloseNativeHandle(FChannel);
  if (FSharedExchange) {
    FData.ReturnExchange(FExchange.Base);
    FExchange = {};
  } else {
    FreeSharedArea(FExchange);
  }
  FSharedExchange = false;
  FreeSharedArea(FLog);
}

void TKernelRunner::RefuseUnconfined() {
  FProcess->Kill();
  FDigit = '?';
  FFailed = "could not confine the kernel";
}

TFaultRecord TKernelRunner::RecordedFault() const {
  // A copy: the runner could still write the area while it is read.
  TFaultRecord fault;
  std::memcpy(&fault, &reinterpret_cast<const TExchangeHeader*>(FExchange.Base)->Fault,
              sizeof fault);
  return fault;
}

std::string TKernelRunner::ExitReason() const {
  const TRunnerEnd& end = FProcess->End();
  if (end.Code == StartFailureExitCode && FDigit == '?') return "the kernel runner could not start";
  // The file holds another listing than the one the program checked.
  if (end.Code == NotFoundExitCode && FDigit == '?') return "not found in its file";
  if (end.Code == ConfineFailureExitCode && FDigit == '?') return "could not confine the kernel";
  return end.Reason();
}

std::string TKernelRunner::TimedOutReason(double Seconds) {
  return "timed out after " + trelvik::Seconds(Seconds) + " s";
}

bool TKernelRunner::Died() {
  FProcess->Wait(NoHandle, MonotonicSeconds() + 1);
  FProcess->Kill();
  FFailed = DeathReason();
  if (EndedByCancel()) {
    FFailed = "cancelled";
    throw ERunnerCancelled();
  }
  return false;
}

bool TKernelRunner::GiveUp(std::string Reason) {
  FProcess->Kill();
  FFailed = std::move(Reason);
  return false;
}

int TKernelRunner::Pending() const {
  return WaitingOnChannel(FChannel);
}

bool TKernelRunner::Send(TRunnerRequest& Request) {
  if (!FFailed.empty()) return false;
  Request.JobId = UnguessableNumber();
  // Whatever waits on the socket before the request is sent was written ahead of it: an
  // answer before its question, or a second answer to the last one.
  if (Pending() > 0) return GiveUp("the kernel runner answered out of turn");
  if (!SendOnChannel(FChannel, &Request, sizeof Request)) return Died();
  return true;
}

bool TKernelRunner::AwaitReply(const TRunnerRequest& Request, TRunnerReply& Reply, double Seconds,
                               double Budget) {
  const double now = MonotonicSeconds();
  // The job's own limit, or what is left of the kernel's, whichever ends first.
  const bool budgetFirst = Budget > 0 && Budget < now + Seconds;
  const double deadline = budgetFirst ? Budget : now + Seconds;
  for (;;) {
    switch (FProcess->Wait(FChannel, deadline, FOptions.Cancelled)) {
      case TRunnerProcess::TWait::Cancelled:
        GiveUp("cancelled");
        throw ERunnerCancelled();
      case TRunnerProcess::TWait::TimedOut:
        if (budgetFirst)
          return GiveUp("timed out after " + trelvik::Seconds(FOptions.Limits.KernelSeconds) +
                        " s of all its tests");
        return GiveUp(TimedOutReason(Seconds));
      case TRunnerProcess::TWait::Ended:
        return Died();
      case TRunnerProcess::TWait::Readable:
        break;
    }
    unsigned char buffer[sizeof(TRunnerReply)];
    const long got = ReceiveFromChannel(FChannel, buffer, sizeof buffer);
    if (got < 0) continue;
    if (got == 0) return Died();
    if (static_cast<size_t>(got) != sizeof Reply)
      return GiveUp("the kernel runner answered with a message of the wrong size");
    std::memcpy(&Reply, buffer, sizeof Reply);
    if (Reply.Magic != ReplyMagic || Reply.JobId != Request.JobId || Reply.Op != Request.Op ||
        Pending() > 0)
      return GiveUp("the kernel runner answered out of turn");
    return true;
  }
}

bool TKernelRunner::Exchange(TRunnerRequest Request, TRunnerReply& Reply, double Seconds,
                             double Budget) {
  return Send(Request) && AwaitReply(Request, Reply, Seconds, Budget);
}

TCallOutcome TKernelRunner::Run(const TCallBatch& Batch) {
  Greet();
  FOutputCount = 0;
  TCallOutcome outcome;
  const size_t count = Batch.Blocks.size();
  TRunnerRequest request;
  request.Op = TOp::Validate;
  request.Source = FData.SourceOf(Batch);
  request.Count = static_cast<uint32_t>(count);
  // Every job asks for the inputs back, so no job can tell whether its inputs are watched.
  request.Flags = FlagReturnInputs;
  if (request.Source == TSource::Exchange) {
    if (count > FCapacity)
      throw Exception("A batch of " + std::to_string(count) +
                      " blocks of its own is more than the " + std::to_string(FCapacity) +
                      " the exchange area holds");
    std::memcpy(FExchange.Base + ExchangeInputsOffset, Batch.Blocks.data(),
                Batch.Blocks.size_bytes());
  }
  auto* header = reinterpret_cast<TExchangeHeader*>(FExchange.Base);
  header->Progress = 0;
  TRunnerReply reply;
  if (FKernelDeadline == 0) FKernelDeadline = MonotonicSeconds() + FOptions.Limits.KernelSeconds;
  if (!Exchange(request, reply, FOptions.Limits.ValidationSeconds, FKernelDeadline)) {
    // The blocks the runner says it finished before it died name where it failed; whatever
    // it says, a runner that died did not finish its job.
    const uint64_t progress = header->Progress;
    outcome.Done = static_cast<size_t>(std::min<uint64_t>(progress, count == 0 ? 0 : count - 1));
    outcome.Reason = FFailed;
  } else if (reply.Status == TReplyStatus::Ok) {
    outcome.Done = static_cast<size_t>(std::min<uint64_t>(reply.Done, count));
    if (outcome.Done < count) outcome.Reason = "the kernel runner stopped early";
  } else if (reply.Status == TReplyStatus::Failed) {
    outcome.Done = static_cast<size_t>(std::min<uint64_t>(reply.Done, count));
    outcome.Reason = RunnerReason(reply.Reason, ReasonSize);
  } else {
    outcome.Reason = "the kernel runner refused the job: " + Sanitized(reply.Reason, ReasonSize);
  }
  FOutputCount = count;
  return outcome;
}

std::span<const TBlockOutput> TKernelRunner::Outputs() const {
  if (FExchange.Base == nullptr) return {};
  return {reinterpret_cast<const TBlockOutput*>(FExchange.Base + ExchangeOutputsOffset(FCapacity)),
          FOutputCount};
}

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
  auto* header = reinterpret_cast<TExchangeHeader*>(FExchange.Base);
  const TSampleLogView log{FLog.Base, FLog.Size / sizeof(TsdSampleBlock)};
  // A reply before the runner's last stop is out of turn, unless the runner refused the job.
  auto replied = [&] { return Pending() != 0; };
  TTimingEvidence evidence;
  TRunStops::TEvent event = TRunStops::TEvent::Stopped;
  std::string unsound;
  {
    TRunStops stops(*FProcess, FOptions.Limits.TimingSeconds, FOptions.Cancelled);
    int64_t released = 0, stopped = 0;
    event = stops.WaitForStop(stopped);  // ready
    for (uint32_t j = 0; j < NOOFRERUNS && event == TRunStops::TEvent::Stopped; ++j) {
      if ((evidence.RepliedEarly = replied())) break;
      TRunSeen& run = evidence.Runs[j];
      // Drawn now, while the runner cannot run: nothing it did before can have used it.
      const uint64_t seed = UnguessableNumber();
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
      run.Ticks = stopped - released;
      outcome.Ticks[j] = Clock != nullptr ? clockEnd - clockStart : run.Ticks;
      const TRunStops::TAccounts after = stops.Accounts();
      run.Waited = after.WaitsAccounted ? after.Waited - before.Waited : run.Ticks;
      run.Ran = after.RunnerRan - before.RunnerRan;
      // Judged now, while the runner cannot run, on calls chosen only now.
      run.Miss = JudgeRunLog(sets, seed, log,
                             ChooseCheckedCalls(calls, CHECKEDCALLSPERRUN, UnguessableNumber()),
                             &run.Failing);
      if (j + 1 == NOOFRERUNS && calls > 0 && calls <= log.Blocks) {
        TsdSampleBlock last;
        log.Read(calls - 1, last);
        outcome.Sample1 = last[1];
      }
    }
    if (event == TRunStops::TEvent::Stopped) {
      evidence.RepliedEarly = evidence.RepliedEarly || replied();
      int64_t now = 0;
      stops.Continue(now);
    }
    unsound = stops.Unsound();
  }
  // What was read at the stops may not be what the runs wrote: nothing of the job counts.
  if (!unsound.empty() && event == TRunStops::TEvent::Stopped) {
    GiveUp(unsound);
    outcome.Reason = FFailed;
    return outcome;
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
  TTimingVerdict verdict = JudgeLogs(evidence);
  if (verdict.Ok) {
    TRunnerReply raw;
    if (!AwaitReply(request, raw, FOptions.Limits.TimingSeconds)) {
      outcome.Reason = FFailed;
      return outcome;
    }
    const TTimingReply reply = ParseTimingReply(raw);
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
