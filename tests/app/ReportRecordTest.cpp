/*
 * Checks that a report record and its tab-separated line convert into each other. The first test
 * builds records with the factory functions and compares the text they render. The second parses
 * lines, checks the kind that was recognised and renders the record again, so parsing has to keep
 * text it does not recognise unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/ReportRecord.h"

namespace trelvik {
namespace {

TEST(ReportRecordTest, RendersTheLinesOfEveryKind) {
  struct TCase {
    TReportRecord Record;
    std::string Line;
  };
  const TCase cases[] = {
      {TReportRecord::Verdict("InverseDCT_Ref_Pas_1_a", '0', true),
       "InverseDCT_Ref_Pas_1_a\t0\tPassed"},
      {TReportRecord::Verdict("X_A_PAS_1_a", 'C', false, 3, "changed MXCSR"),
       "X_A_PAS_1_a\tC\tFailed"},
      {TReportRecord::ScoreLine("X_A_PAS_1_a", '4', 123456, {7, 8}), "X_A_PAS_1_a\t4\t123456"},
      {TReportRecord::BenchmarkFailure("X_A_PAS_1_a", "timed out"), "X_A_PAS_1_a\tFailed\t9999"},
      {TReportRecord::AlignCheckLine("X_A_PAS_1_a", 'F'), "X_A_PAS_1_a\tF"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Record.Render(), c.Line);
}

TEST(ReportRecordTest, ReadsLinesBackIntoTheirKind) {
  struct TCase {
    std::string Line;
    TReportKind Kind;
  };
  // The last field decides between kinds that share a layout: after a name and one digit, Passed
  // or Failed gives a Verdict and 117 a Score, while 1.5 is no whole number and falls back to
  // Text.
  const TCase cases[] = {
      {"A_B_PAS_1_a\t0\tPassed", TReportKind::Verdict},
      {"A_B_PAS_1_a\t0\tFailed", TReportKind::Verdict},
      {"A_B_PAS_1_a\t0\t117", TReportKind::Score},
      {"A_B_PAS_1_a\tFailed\t9999", TReportKind::BenchmarkFailure},
      {"A_B_PAS_1_a\tB", TReportKind::AlignCheck},
      // Text that no command writes stays as it stands.
      {"A_B_PAS_1_a\t0\t1.5", TReportKind::Text},
      {"A_B_PAS_1_a\t00\t117", TReportKind::Text},
      {"no tab at all", TReportKind::Text},
      {"", TReportKind::Text},
  };
  for (const TCase& c : cases) {
    const TReportRecord r = TReportRecord::FromLine(c.Line);
    EXPECT_EQ(r.Kind, c.Kind) << c.Line;
    EXPECT_EQ(r.Render(), c.Line);
  }
  EXPECT_EQ(TReportRecord::FromLine("A_B_PAS_1_a\t0\t117").Score, 117);
  EXPECT_EQ(TReportRecord::FromLine("A_B_PAS_1_a\tFailed\t9999").SortValue(), 9999);
}

}  // namespace
}  // namespace trelvik
