// The whole-run summaries of the status bar's second field, read from report records.

#include "app/RunSummary.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

// Without Ns the record has no time per block, and the summary has to work from Value instead.
TReportRecord Score(const char* Name, double Value, std::optional<double> Ns = {}) {
  TReportRecord R = TReportRecord::ScoreLine(Name, '0', Value);
  R.NsPerBlock = Ns;
  return R;
}

TEST(RunSummaryTest, ValidationCountsVerdictsOnly) {
  EXPECT_EQ(ValidationSummary({}), "0 passed, 0 failed");
  // Two passes and one failure count. The score, the plain text line ending in "Failed" and the
  // benchmark failure are not verdicts and are left out.
  EXPECT_EQ(
      ValidationSummary(
          {TReportRecord::Verdict("A", '0', true), TReportRecord::Verdict("B", '4', false),
           TReportRecord::Verdict("C", '0', true), Score("D", 10),
           TReportRecord::FromLine("a line of text Failed"), TReportRecord::BenchmarkFailure("E")}),
      "2 passed, 1 failed");
}

// The runs of a Bench Test: Count scores of one kernel around Center, each with its time per
// block, spread by Spread.
std::vector<TReportRecord> Runs(const char* Name, double Center, double Spread, int Count = 10) {
  std::vector<TReportRecord> Out;
  for (int I = 0; I < Count; ++I) {
    // I % 5 - 2 runs through -2 to 2, so ten runs hold each offset twice and the median stays at
    // Center: 200 with a spread of 2 gives 196 to 204.
    const double V = Center + Spread * (I % 5 - 2);
    Out.push_back(Score(Name, V, V));
  }
  return Out;
}

std::vector<TReportRecord> Joined(std::vector<TReportRecord> A,
                                  const std::vector<TReportRecord>& B) {
  // A is taken by value, so the caller's list is not changed.
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

TEST(RunSummaryTest, BenchmarkNamesTheBestScoreAndItsSpeedupWithTheIntervalItsRunsGive) {
  struct TCase {
    const char* What;
    std::vector<TReportRecord> Records;
    std::string Expected;
  };
  // The speedup is the reference's time divided by the kernel's: 240 / 120 = 2.00. Times per block
  // win over scores where present: 201.0 / 99.5 = 2.02, where the scores 200 / 100 would give
  // 2.00. For 70 against 69 the ratio is 1.01, but the interval 0.85 to 1.21 contains 1, so the
  // text speaks of noise.
  const TCase Cases[] = {
      {"nothing timed", {TReportRecord::BenchmarkFailure("A")}, ""},
      {"one run each: the medians' ratio, said to have no interval",
       {Score("Ref", 240), Score("A", 120), TReportRecord::BenchmarkFailure("B")},
       "Fastest: A, x2.00 against the reference (too few runs for an interval)"},
      {"times per block are finer than scores",
       {Score("Ref", 200, 201.0), Score("A", 100, 99.5)},
       "Fastest: A, x2.02 against the reference (too few runs for an interval)"},
      {"ten runs each, far apart: the interval", Joined(Runs("Ref", 200, 2), Runs("A", 100, 1)),
       "Fastest: A, x2.00 [1.92, 2.08] against the reference"},
      {"ten runs each, within each other's spread: a tie",
       Joined(Runs("Ref", 70, 3), Runs("A", 69, 3)),
       "Fastest: A, within noise of the reference (x1.01 [0.85, 1.21])"},
      {"no reference timed", {Score("A", 130), Score("B", 120)}, "Fastest: B"},
  };
  // The reference is passed by name, so short names do here; the application's own reference name
  // is checked on its own below.
  for (const TCase& C : Cases) EXPECT_EQ(BenchmarkSummary(C.Records, "Ref"), C.Expected) << C.What;
  EXPECT_EQ(ReferenceKernelName(), "InverseDCT_Ref_Pas_1_a");
}

}  // namespace
}  // namespace trelvik
