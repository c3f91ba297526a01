/*
 * Decides whether a timing job's result is accepted, weighing what the runner claims against what
 * the program saw itself. ParseTimingReply first reduces the raw reply to a known status, a
 * cleaned reason and the claimed ticks; JudgeReply then needs that parsed form. JudgeLogs looks
 * only at the evidence and does not read the reply.
 */
#include "runner/client/TimingVerdict.h"

#include <cstring>

#include "idct/ReferenceKernel.h"
#include "runner/client/RunnerText.h"
#include "validation/Validation.h"

namespace trelvik {

using namespace runner;

TTimingReply ParseTimingReply(const TRunnerReply& Reply) {
  TTimingReply parsed;
  // A status value outside the known ones becomes Failed, so its reason still goes through
  // RunnerReason and JudgeReply rejects it.
  parsed.Status = Reply.Status == TReplyStatus::Ok || Reply.Status == TReplyStatus::BadRequest
                      ? Reply.Status
                      : TReplyStatus::Failed;
  if (parsed.Status == TReplyStatus::BadRequest)
    parsed.Reason = "the kernel runner refused the job: " + Sanitized(Reply.Reason, ReasonSize);
  else if (parsed.Status == TReplyStatus::Failed)
    parsed.Reason = RunnerReason(Reply.Reason, ReasonSize);
  for (uint32_t j = 0; j < NOOFRERUNS; ++j) parsed.Claims[j] = TClaimedTicks(Reply.Ticks[j]);
  return parsed;
}

bool ClaimFits(const TRunSeen& Seen, TClaimedTicks Claim) {
  const int64_t claim = Claim.Claimed();
  const int64_t slack = ClaimSlack(Seen.Ticks);
  // The claim may not exceed the time seen, nor fall below either that time less the waiting or
  // the time run. With Ticks 1000, Waited 200, Ran 900 and a slack of 10, claims from 890 to 1010
  // fit.
  return claim <= Seen.Ticks + slack && claim >= Seen.Ticks - Seen.Waited - slack &&
         claim >= Seen.Ran - slack;
}

std::string JudgeRunLog(std::span<const TTestData> Sets, uint64_t Seed, const TSampleLogView& Log,
                        std::span<const uint64_t> Calls, TTimedCallInput* Failing) {
  return CheckTimedRun<TTestData>(Sets, Seed, Log, Calls, InverseDCT_Ref_Pas_1_a, SAMPLELIMIT,
                                  Failing);
}

TTimingVerdict JudgeLogs(const TTimingEvidence& Evidence) {
  TTimingVerdict verdict;
  verdict.Ok = true;
  // An early reply is left to JudgeReply, so an Ok from here does not accept the job alone.
  if (Evidence.RepliedEarly) return verdict;
  for (const TRunSeen& run : Evidence.Runs) {
    // An empty Miss means nothing to report; the first run with one decides the verdict, and later
    // runs are not looked at.
    if (run.Miss.empty()) continue;
    verdict = {false, run.Miss, true, {}};
    TTestData block;
    std::memcpy(block.Coef, run.Failing.Coef, sizeof block.Coef);
    std::memcpy(block.Quant, run.Failing.Quant, sizeof block.Quant);
    verdict.FailingBlock = block;
    break;
  }
  return verdict;
}

TTimingVerdict JudgeReply(const TTimingEvidence& Evidence, const TTimingReply& Reply) {
  if (Reply.Status != TReplyStatus::Ok) return {false, Reply.Reason, false, {}};
  // An Ok before the last run ended is nobody's: the runner's code answers only after it.
  if (Evidence.RepliedEarly) return {false, "the kernel runner answered out of turn", true, {}};
  for (uint32_t j = 0; j < NOOFRERUNS; ++j)
    if (!ClaimFits(Evidence.Runs[j], Reply.Claims[j]))
      return {false, "reported a time the program did not see", false, {}};
  if (Evidence.ClockFailed) return {false, "QueryPerformanceCounter failed", false, {}};
  return {true, {}, false, {}};
}

}  // namespace trelvik
