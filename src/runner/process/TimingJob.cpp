#include "runner/process/TimingJob.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "benchmark/TimingHarness.h"
#include "runner/process/RunnerHost.h"

namespace trelvik::runner {
bool RunTimingJob(const TTimingJob& Job, TRunnerReply& Reply) {
  auto answerNow = [&](TReplyStatus Status, const std::string& Text) {
    Reply.Status = Status;
    const size_t n = std::min(Text.size(), ReasonSize - 1);
    std::memcpy(Reply.Reason, Text.data(), n);
    Reply.Reason[n] = '\0';
    WriteReply(&Reply, sizeof Reply);
    StopForTheProgram();
    return false;
  };
  const uint64_t Calls = CallsPerRun(Job.Sets.size());
  if (Calls > Job.Log.size())
    return answerNow(TReplyStatus::BadRequest, "the sample log cannot hold a run");
  // Every page of the log written once before the first run, so no run pays for a first touch.
  auto* Bytes = reinterpret_cast<volatile unsigned char*>(Job.Log.data());
  for (uint64_t At = 0; At < Calls * sizeof(TsdSampleBlock); At += 4096) Bytes[At] = 0;
  TsdIntArray64 Wrksp{};
  for (uint32_t J = 0; J < NOOFRERUNS; ++J) {
    // Ready: the program writes this run's seed while this process is stopped.
    StopForTheProgram();
    const uint64_t Seed = __atomic_load_n(&Job.Header->RunSeed, __ATOMIC_ACQUIRE);
    int64_t Start = 0, End = 0;
    if (!Job.Counter->QueryPerformanceCounter(Start))
      return answerNow(TReplyStatus::Failed,
                       std::string(RaisedAnErrorPrefix) + "QueryPerformanceCounter failed");
    try {
      TimedRun<TTestData>(Job.Kernel, Job.Sets, Seed, Job.Log.data(), Wrksp);
    } catch (const std::exception& E) {
      return answerNow(TReplyStatus::Failed, std::string(RaisedAnErrorPrefix) + E.what());
    } catch (...) {
      return answerNow(TReplyStatus::Failed, "raised an error");
    }
    if (!Job.Counter->QueryPerformanceCounter(End))
      return answerNow(TReplyStatus::Failed,
                       std::string(RaisedAnErrorPrefix) + "QueryPerformanceCounter failed");
    Reply.Ticks[J] = End - Start;
  }
  // The last run's end: the program reads the log while this process is stopped.
  StopForTheProgram();
  Reply.Done = Job.Sets.size();
  return true;
}

}  // namespace trelvik::runner
