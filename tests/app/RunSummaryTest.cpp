// The whole-run summaries of the status bar's second field, read from report records.

#include "app/RunSummary.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

TReportRecord Score(const char* Name, double Value, std::optional<double> Ns = {}) {
  TReportRecord R = TReportRecord::ScoreLine(Name, '0', Value);
  R.NsPerBlock = Ns;
  return R;
}

TEST(RunSummaryTest, ValidationCountsVerdictsOnly) {
  EXPECT_EQ(ValidationSummary({}), "0 passed, 0 failed");
  EXPECT_EQ(
      ValidationSummary(
          {TReportRecord::Verdict("A", '0', true), TReportRecord::Verdict("B", '4', false),
           TReportRecord::Verdict("C", '0', true), Score("D", 10),
           TReportRecord::FromLine("a line of text Failed"), TReportRecord::BenchmarkFailure("E")}),
      "2 passed, 1 failed");
}

TEST(RunSummaryTest, BenchmarkNamesTheBestScoreAndItsSpeedupOverTheReferencesBestRun) {
  struct TCase {
    const char* What;
    std::vector<TReportRecord> Records;
    std::string Expected;
  };
  const TCase Cases[] = {
      {"nothing timed", {TReportRecord::BenchmarkFailure("A")}, ""},
      {"scores, the reference's best run",
       {Score("Ref", 300), Score("A", 120), Score("Ref", 240),
        TReportRecord::BenchmarkFailure("B")},
       "Fastest: A, x2.00 against the reference"},
      {"times per block are finer than scores",
       {Score("Ref", 200, 201.0), Score("A", 100, 99.5)},
       "Fastest: A, x2.02 against the reference"},
      {"the reference itself is fastest",
       {Score("A", 130), Score("Ref", 120)},
       "Fastest: Ref, x1.00 against the reference"},
      {"no reference timed", {Score("A", 130), Score("B", 120)}, "Fastest: B"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(BenchmarkSummary(C.Records, "Ref"), C.Expected) << C.What;
  EXPECT_EQ(ReferenceKernelName(), "InverseDCT_Ref_Pas_1_a");
}

}  // namespace
}  // namespace trelvik
