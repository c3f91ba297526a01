// The judging of a timing job on evidence made up here: no runner, no process.

#include "runner/client/TimingVerdict.h"

#include <gtest/gtest.h>

#include <cstring>

#include "TestSets.h"
#include "idct/ReferenceKernel.h"

namespace trelvik {
namespace {

using runner::TReplyStatus;

TEST(TimingVerdictTest, AClaimFitsOnlyInsideTheProgramsCountAllowingForWaitsAndWakeUps) {
  // 10 ms seen: the slack is 1 ms (1 % of it, and at least 1 ms).
  const TRunSeen Seen{10'000'000, 2'000'000, 7'000'000, {}, {}};
  const struct {
    int64_t Claim;
    bool Fits;
  } cases[] = {
      {10'000'000, true},  {11'000'000, true},  // up to the slack above
      {11'000'001, false}, {1'000'000'000'000, false},
      {7'000'000, true},   // below by what the processes waited
      {6'999'999, false},  // ... and the slack: and below what it ran
      {-1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ClaimFits(Seen, TClaimedTicks(c.Claim)), c.Fits) << c.Claim;
  // Below what the system says the runner ran, whatever the waits.
  const TRunSeen Waited{10'000'000, 9'000'000, 9'500'000, {}, {}};
  EXPECT_TRUE(ClaimFits(Waited, TClaimedTicks(8'500'000)));
  EXPECT_FALSE(ClaimFits(Waited, TClaimedTicks(8'499'999)));
}

TEST(TimingVerdictTest, ARepliesBytesAreReadOnceIntoWhatTheProgramShows) {
  runner::TRunnerReply raw;
  raw.Status = static_cast<TReplyStatus>(77);  // no status the runner's code sends
  std::strcpy(raw.Reason, "changed MXCSR\x01");
  raw.Ticks[0] = 5;
  TTimingReply r = ParseTimingReply(raw);
  EXPECT_EQ(r.Status, TReplyStatus::Failed);
  EXPECT_EQ(r.Reason, "failed (the kernel runner says: changed MXCSR?)");
  EXPECT_EQ(r.Claims[0].Claimed(), 5);
  raw.Status = TReplyStatus::BadRequest;
  std::strcpy(raw.Reason, "the sample log cannot hold a run");
  EXPECT_EQ(ParseTimingReply(raw).Reason,
            "the kernel runner refused the job: the sample log cannot hold a run");
}

TEST(TimingVerdictTest, TheLogDecidesFirstThenTheReplyThenTheClaimsThenTheClock) {
  TTimingEvidence e;
  for (TRunSeen& run : e.Runs) run = {10'000'000, 0, 9'000'000, {}, {}};
  TTimingReply ok;
  ok.Status = TReplyStatus::Ok;
  ok.Claims = {TClaimedTicks(9'500'000), TClaimedTicks(9'500'000)};
  EXPECT_TRUE(JudgeLogs(e).Ok);
  EXPECT_TRUE(JudgeReply(e, ok).Ok);

  TTimingEvidence missed = e;
  missed.Runs[1].Miss = TimedCallMiss(7, 50);
  const TTimingVerdict v = JudgeLogs(missed);
  EXPECT_FALSE(v.Ok);
  EXPECT_TRUE(v.EndRunner);  // whatever it would still say does not matter
  EXPECT_EQ(v.Reason, "computed other samples while timed (pass 1, data set 7)");
  missed.RepliedEarly = true;  // the runs did not all happen: the reply says why
  EXPECT_TRUE(JudgeLogs(missed).Ok);

  TTimingReply failed = ok;
  failed.Status = TReplyStatus::Failed;
  failed.Reason = "raised an error: kernel gave up";
  TTimingEvidence early = e;
  early.RepliedEarly = true;
  EXPECT_EQ(JudgeReply(early, failed).Reason, "raised an error: kernel gave up");
  const TTimingVerdict outOfTurn = JudgeReply(early, ok);
  EXPECT_EQ(outOfTurn.Reason, "the kernel runner answered out of turn");
  EXPECT_TRUE(outOfTurn.EndRunner);

  TTimingReply lie = ok;
  lie.Claims[1] = TClaimedTicks(1'000'000'000'000);
  TTimingEvidence clock = e;
  clock.ClockFailed = true;
  EXPECT_EQ(JudgeReply(clock, lie).Reason, "reported a time the program did not see");
  EXPECT_EQ(JudgeReply(clock, ok).Reason, "QueryPerformanceCounter failed");
}

TEST(TimingVerdictTest, AnHonestLogInMemoryPassesAndOneWrongSampleOfTheLastCallsFails) {
  const TTestDataArray sets = test::MakeSets(5, 3);
  std::vector<TsdSampleBlock> log(static_cast<size_t>(CallsPerRun(sets.size())));
  TsdIntArray64 wrksp{};
  TimedRun<TTestData>(InverseDCT_Ref_Pas_1_a, sets, 11, log.data(), wrksp);
  const TSampleLogView view{*log.data(), log.size()};
  const std::vector<uint64_t> calls = ChooseCheckedCalls(log.size(), CHECKEDCALLSPERRUN, 1);
  EXPECT_EQ(JudgeRunLog(sets, 11, view, calls), "");
  EXPECT_NE(JudgeRunLog(sets, 12, view, calls), "");          // another run's seed
  log.back()[63] = static_cast<uint8_t>(log.back()[63] + 2);  // beyond the sample limit
  EXPECT_EQ(JudgeRunLog(sets, 11, view, calls),
            "the last calls of its timed run hold other samples (pass 100, data set 4)");
}

}  // namespace
}  // namespace trelvik
