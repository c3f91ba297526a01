/*
 * Checks the report pane of the main form: dropping repeated kernels, sorting by score, the match
 * between records and rendered lines, and clearing, saving and printing. A test fills the pane,
 * calls a form method or button handler directly and compares the lines that result. Save dialogs
 * and print jobs are recorded by the fixture's Platform object, which also holds the answers and
 * errors to give back, so a test sets those fields before the call that meets them.
 */
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "base/Exceptions.h"
#include "support/AppFixture.h"

namespace trelvik {
namespace {

using Lines = std::vector<std::string>;

// The form is made without a call to FormCreate, so these tests need no data files or registered
// kernels.
class ReportTest : public TAppFixture {
 protected:
  void SetUp() override {
    TAppFixture::SetUp();
    MakeForm();
  }
  Lines Report() const { return Form->ReportRichEdit.Lines(); }
};

TEST_F(ReportTest, CleanKeepsTheFirstLineOfEveryFunctionKey) {
  struct Case {
    Lines Before, After;
  };
  // The name before the first tab decides alone: "K_a Failed 9999" has no digit 3 in its second
  // field and is still dropped as a repeat of K_a.
  const std::vector<Case> cases = {
      {{"A\t1\t500", "B\t2\t400", "A\t1\t450", "B\t2\tFailed"}, {"A\t1\t500", "B\t2\t400"}},
      {{"A\t1\t500"}, {"A\t1\t500"}},
      {{}, {}},
      // Kinds do not matter, only the key; the comparison is case-sensitive.
      {{"K_a\t3\tPassed", "K_a\t3", "k_a\t3", "K_a\tFailed\t9999", "K_a\t3"},
       {"K_a\t3\tPassed", "k_a\t3"}},
      {{"A\t1", "A\t1", "A\t1", "B\t1", "A\t1"}, {"A\t1", "B\t1"}},
  };
  for (const auto& c : cases) {
    FillReport(c.Before);
    Form->CleanResultsRichEdit();
    EXPECT_EQ(Report(), c.After);
  }
}

TEST_F(ReportTest, SortIsStableAndAscendingByScore) {
  struct Case {
    Lines Before, After;
  };
  // B and C tie at 400 and keep their order. Scores compare as numbers, so -3 < 2.5 < 1e2, and a
  // failed benchmark takes part with its 9999, between 9998 and 10000.
  const std::vector<Case> cases = {
      {{"A\t1\t500", "B\t2\t400", "C\t3\t400"}, {"B\t2\t400", "C\t3\t400", "A\t1\t500"}},
      {{"F\tFailed\t9999", "A\t1\t10000", "B\t2\t9998"},
       {"B\t2\t9998", "F\tFailed\t9999", "A\t1\t10000"}},
      {{"A\t5"}, {"A\t5"}},  // one line: untouched
      {{"A\t1\t2.5", "B\t1\t-3", "C\t1\t1e2"}, {"B\t1\t-3", "A\t1\t2.5", "C\t1\t1e2"}},
  };
  for (const auto& c : cases) {
    FillReport(c.Before);
    Form->SortRichEdit();
    EXPECT_EQ(Report(), c.After);
  }
}

TEST_F(ReportTest, SortStopsWithAConversionErrorNamingTheText) {
  // The 400 and 300 are exchanged before the sort reaches the text "Passed". It ends there, so C
  // stays last although its 100 is the lowest score.
  FillReport({"B\t2\t400", "A\t1\t300", "V\t1\tPassed", "C\t1\t100"});
  try {
    Form->SortRichEdit();
    // FAIL returns from the test, so a sort that does not throw cannot pass unnoticed.
    FAIL() << "sorted";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'Passed' is not a valid floating point value");
  }
  // The exchange before the failing comparison stays.
  EXPECT_EQ(Report(), (Lines{"A\t1\t300", "B\t2\t400", "V\t1\tPassed", "C\t1\t100"}));
  FillReport({"K\tA", "K\t3"});
  EXPECT_THROW(Form->SortRichEdit(), EConvertError);  // an alignment digit A does not convert
}

TEST_F(ReportTest, RecordsAndTheirLinesStayTogetherThroughEveryOperation) {
  TReportRichEdit& report = Form->ReportRichEdit;
  report.Add(TReportRecord::ScoreLine("K_1_a", '4', 500, {10, 11}));
  // The test number 3 and the reason are kept in the record but do not show in the rendered line.
  report.Add(TReportRecord::Verdict("K_2_a", '8', false, 3, "changed its input"));
  // This overload takes a rendered line and has to turn it into a record; its Kind is checked
  // after the deletion below.
  report.Add("K_3_a\tFailed\t9999");
  report.Add(TReportRecord::AlignCheckLine("K_4_a", 'C'));
  // ASSERT_EQ inside a lambda leaves just the lambda: it keeps the loop from indexing lists of
  // unequal length but does not end the test.
  const auto agree = [&] {
    ASSERT_EQ(report.Lines().size(), report.Records().size());
    for (int i = 0; i < report.Count(); ++i) EXPECT_EQ(report.Get(i), report.Record(i).Render());
  };
  agree();
  EXPECT_EQ(Report(),
            (Lines{"K_1_a\t4\t500", "K_2_a\t8\tFailed", "K_3_a\tFailed\t9999", "K_4_a\tC"}));
  // K_1_a moves from index 0 to 3, and its ticks must move along although no line shows them.
  report.Exchange(0, 3);
  agree();
  EXPECT_EQ(report.Record(3).Ticks, (std::array<int64_t, 2>{10, 11}));
  // Removes K_2_a, so K_3_a moves up from index 2 to 1.
  report.Delete(1);
  agree();
  EXPECT_EQ(report.Record(1).Kind, TReportKind::BenchmarkFailure);
  EXPECT_EQ(Report(), (Lines{"K_4_a\tC", "K_3_a\tFailed\t9999", "K_1_a\t4\t500"}));
  report.Clear();
  EXPECT_TRUE(report.Records().empty());
  EXPECT_TRUE(Report().empty());
}

TEST_F(ReportTest, ClearEmptiesTheReport) {
  FillReport({"A\t1\t500", "B\t2"});
  Form->ClearButtonClick(&Form->ClearButton);
  EXPECT_EQ(Form->ReportRichEdit.Count(), 0);
}

TEST_F(ReportTest, SaveProposesTheResultsFileAndWritesCrLfLines) {
  Form->FResultsFileName = "IDCT_0.6.0_Results_Northwood.txt";
  FillReport({"A\t1\t500", "B\t2\t400"});
  // SaveDialogAnswer is not set yet, which stands for a cancelled dialog: the options are recorded
  // and no file appears.
  Form->SaveButtonClick(&Form->SaveAsSpeedButton);  // the user cancels
  ASSERT_EQ(Platform->SaveDialogs.size(), 1u);
  const TSaveDialogOptions& options = Platform->SaveDialogs[0];
  EXPECT_EQ(options.FileName, "IDCT_0.6.0_Results_Northwood.txt");
  EXPECT_EQ(options.InitialDir, BinDir.string());
  EXPECT_EQ(options.Filter, "Text files (*.txt)|*.TXT");
  EXPECT_TRUE(options.OverwritePrompt);
  EXPECT_TRUE(options.HideReadOnly);
  EXPECT_TRUE(std::filesystem::is_empty(Dir / "bin"));

  const std::filesystem::path chosen = Dir / "saved.txt";
  // The old text is longer than the new, so a save that did not truncate the file would leave a
  // tail behind.
  WriteFile(chosen, "old content that is longer than the new\r\n");
  Platform->SaveDialogAnswer = chosen.string();
  Form->SaveButtonClick(&Form->SaveAsSpeedButton);
  EXPECT_EQ(ReadFile(chosen), "A\t1\t500\r\nB\t2\t400\r\n");
}

TEST_F(ReportTest, PrintSendsTheWholeReportAsOneTitledJob) {
  Form->ReportRichEdit.SetTabStops({130, 180});
  FillReport({"A\t1\t500", "B\t2\t400"});
  Form->PrintSpeedButtonClick(&Form->PrintSpeedButton);
  ASSERT_EQ(Platform->PrintJobs.size(), 1u);
  const auto& job = Platform->PrintJobs[0];
  EXPECT_EQ(job.Title, "IDCT Benchmark Results");
  EXPECT_EQ(job.Lines, Report());
  EXPECT_EQ(job.FontName, "MS Sans Serif");
  EXPECT_EQ(job.FontSize, 8);
  EXPECT_EQ(job.TabStops, (std::vector<int>{130, 180}));
  // With PrintError set the next job fails, and the handler must let the message through
  // unchanged.
  Platform->PrintError = "There is no default printer currently selected";
  try {
    Form->PrintSpeedButtonClick(&Form->PrintSpeedButton);
    FAIL() << "printed";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "There is no default printer currently selected");
  }
}

}  // namespace
}  // namespace trelvik
