#pragma once
// The program's judgement of a timing job, as plain functions over what it saw and what the
// runner sent: which calls to check, whether a run's log follows the chain, whether the
// runner's claims fit the program's own count, and the reason a job failed. No process, no
// system call: the platform's plumbing gathers the evidence and acts on the verdict.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "benchmark/TimedRun.h"
#include "benchmark/TimingHarness.h"
#include "runner/protocol/RunnerProtocol.h"
#include "validation/TestData.h"

namespace trelvik {

// A run's tick count as the runner claims it: a type of its own, so that it can reach no score
// and no sum; only ClaimFits looks at it.
class TClaimedTicks {
 public:
  TClaimedTicks() = default;
  explicit TClaimedTicks(int64_t Ticks) : FTicks(Ticks) {}
  // For the record, which shows it as the runner's claim.
  int64_t Claimed() const { return FTicks; }

 private:
  int64_t FTicks = 0;
};

// The timing reply as the program reads it, once, from the runner's bytes.
struct TTimingReply {
  runner::TReplyStatus Status = runner::TReplyStatus::Failed;
  std::string Reason;  // not Ok: the reason as the program shows it
  std::array<TClaimedTicks, NOOFRERUNS> Claims;
};
TTimingReply ParseTimingReply(const runner::TRunnerReply& Reply);

// How far the runner's claim of a run may lie from the program's count: the wake-ups of both
// processes lie between them, and nothing else.
inline int64_t ClaimSlack(int64_t ProgramTicks) {
  return ProgramTicks / 100 > MonotonicFrequency / 1000 ? ProgramTicks / 100
                                                        : MonotonicFrequency / 1000;
}

// What the program itself saw of one timed run, from releasing it to seeing its stop.
struct TRunSeen {
  int64_t Ticks = 0;        // its own count
  int64_t Waited = 0;       // what the system says both processes waited for a processor meanwhile
  int64_t Ran = 0;          // what the system says the runner ran meanwhile
  std::string Miss;         // the log's verdict (JudgeRunLog), empty: it follows the chain
  TTimedCallInput Failing;  // with a Miss: the input of the call that did not follow
};

// The runner's own count of a run lies inside the program's: it is a lie when it is higher
// than the program's count by more than the slack; lower by more than the slack, less the time
// either process waited for a processor (a busy machine's delays in waking them are no lie); or
// lower than the time the system says the runner ran.
bool ClaimFits(const TRunSeen& Seen, TClaimedTicks Claim);

// The verdict on one run's log over the benchmark sets (CheckTimedRun against the reference
// within SAMPLELIMIT): empty when it follows the chain.
std::string JudgeRunLog(std::span<const TTestData> Sets, uint64_t Seed, const TSampleLogView& Log,
                        std::span<const uint64_t> Calls, TTimedCallInput* Failing = nullptr);

// The whole job at the program's side, in the order it happened.
struct TTimingEvidence {
  std::array<TRunSeen, NOOFRERUNS> Runs;
  bool RepliedEarly = false;  // a reply waited at a stop before the last one
  bool ClockFailed = false;   // the clock the score is taken from could not be read
};

struct TTimingVerdict {
  bool Ok = false;
  std::string Reason;      // not Ok
  bool EndRunner = false;  // the runner is ended with Reason as its failure
  // A call the log checks found wrong: its input and table, to be replayed.
  std::optional<TTestData> FailingBlock;
};

// Before any reply is read: a log that does not follow ends the runner, whatever it would still
// say. Not judged when a reply waited early (the runs did not all happen; the reply says why).
TTimingVerdict JudgeLogs(const TTimingEvidence& Evidence);
// After the reply: what the runner says of a failed job, an answer out of turn, a claim that
// does not fit, the clock.
TTimingVerdict JudgeReply(const TTimingEvidence& Evidence, const TTimingReply& Reply);

}  // namespace trelvik
