// The validation commands, headless, on the fixture's temporary directory: the real kernels in
// the app tests' runner and the real platform, with the message boxes recorded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "app/MainForm.h"
#include "base/Exceptions.h"
#include "idct/ReferenceKernel.h"
#include "results/ResultsFile.h"
#include "support/AppFixture.h"
#include "validation/TestData.h"

namespace trelvik {
namespace {

// Starts the form on the default data files with a chosen set of kernels, and works out the
// verdict line that a list entry should get.
class ValidationCommandsTest : public TAppFixture {
 protected:
  TMainForm& Start(bool AllKernels = true, std::vector<TFunctionEntry> Extra = {}) {
    // Data files and kernels must be in place before FormCreate, which loads the files and fills
    // the selection list from the registry.
    WriteDefaultDataFiles();
    if (AllKernels) RegisterAllKernels();
    for (const auto& E : Extra)
      TMainForm::RegisterFunction(State->Registry, E.FunctionName, E.FunctionPointer);
    TMainForm& F = MakeForm();
    F.FormCreate();
    return F;
  }
  std::vector<std::string> Report() const { return Form->ReportRichEdit.Lines(); }
  // The verdict line the entry at Index should get.
  std::string Verdict(int Index, const std::string& Word) const {
    // The same Index reads the selection list and the registry, so this relies on both having the
    // same order after FormCreate. The digit is computed from the function pointer and not written
    // out, since a kernel's address can differ from build to build.
    return Form->FunctionSelectionRadioGroup.Item(Index) + '\t' +
           AlignmentDigit(
               State->Registry.FunctionArray[static_cast<size_t>(Index)].FunctionPointer) +
           '\t' + Word;
  }
};

TEST_F(ValidationCommandsTest, ValidateAllGivesOneVerdictPerKernelAndAppendsARunBlock) {
  TMainForm& F = Start();
  const int N = F.FunctionSelectionRadioGroup.Count();
  ASSERT_EQ(N, BuiltInKernelCount());

  F.ValidateAllButtonClick(&F.ValidateAllButton);

  std::vector<std::string> Expected;
  for (int I = 0; I < N; ++I) Expected.push_back(Verdict(I, "Passed"));
  EXPECT_EQ(Report(), Expected);
  EXPECT_EQ(F.StatusBar1.SimpleText, "Validate All Completed");
  EXPECT_EQ(F.ValidateAllButton.Caption, "Validate All");
  // The run moves the selection along the list and leaves it, and the current function, on the
  // last kernel.
  EXPECT_EQ(F.FunctionSelectionRadioGroup.ItemIndex(), N - 1);
  EXPECT_EQ(State->IDCTFunction, State->Registry.FunctionArray.back().FunctionPointer);
  // Idle priority is asked for once for the whole run, not once per kernel.
  EXPECT_EQ(Platform->PriorityRequests, std::vector<TCommandPriority>{TCommandPriority::Idle});
  EXPECT_EQ(Platform->WorkerRuns, N);  // one worker per kernel
  EXPECT_FALSE(F.Progress.Active);

  const auto Log = ReadLines(Dir / F.FValidationFileName);
  // Two header lines, N verdicts and the closing empty line.
  ASSERT_EQ(Log.size(), static_cast<size_t>(N + 3));
  // rfind with position 0 can match at the very start and nowhere else, so this tests for a
  // prefix; the version and settings after it vary.
  EXPECT_EQ(Log[0].rfind("[22/12/2026 04:05:06] Running \"trelvik\" validation version ", 0), 0u)
      << Log[0];
  EXPECT_EQ(Log[1].rfind("OS: \"", 0), 0u) << Log[1];
  EXPECT_EQ(std::vector<std::string>(Log.begin() + 2, Log.end() - 1), Expected);
  EXPECT_EQ(Log.back(), "");

  // A second run without clearing: the report and the second block hold both runs' verdicts.
  F.ValidateAllButtonClick(&F.ValidateAllButton);
  std::vector<std::string> Twice = Expected;
  Twice.insert(Twice.end(), Expected.begin(), Expected.end());
  EXPECT_EQ(Report(), Twice);
  const auto Log2 = ReadLines(Dir / F.FValidationFileName);
  // The first block has N + 3 lines. The second has 2 * N + 3, because the log takes the whole
  // report and that now holds both runs. With 10 kernels this makes 13 + 23 = 36 lines.
  ASSERT_EQ(Log2.size(), static_cast<size_t>(N + 3 + 2 * N + 3));
  EXPECT_EQ(std::vector<std::string>(Log2.begin(), Log2.begin() + N + 3), Log);
  // Equal positions show that the second header has the same layout. Log[0] was checked above to
  // contain the phrase, so two searches without a hit cannot pass as equal.
  EXPECT_EQ(Log2[static_cast<size_t>(N + 3)].find("validation version"),
            Log[0].find("validation version"));
  // N + 5 skips the first block's N + 3 lines and the second block's two headers.
  EXPECT_EQ(std::vector<std::string>(Log2.begin() + N + 5, Log2.end() - 1), Twice);
  EXPECT_FALSE(std::filesystem::exists(Dir / F.FBenchmarkFileName));
}

TEST_F(ValidationCommandsTest, ValidateAllAfterBenchmarkAllCreatesItsLogWithOneBlock) {
  TMainForm& F = Start();
  F.BenchmarkAllButtonClick(&F.BenchmarkAllButton);
  ASSERT_TRUE(std::filesystem::exists(Dir / F.FBenchmarkFileName));
  // The benchmark run must not create the validation log, or its existence later would say nothing
  // about Validate All.
  ASSERT_FALSE(std::filesystem::exists(Dir / F.FValidationFileName));

  // Validate All does not clear the report first, so the scores stay above the new verdicts and go
  // into the validation log too.
  F.ValidateAllButtonClick(&F.ValidateAllButton);
  const auto Log = ReadLines(Dir / F.FValidationFileName);
  // Header, header, a score and a verdict per kernel (what the report now holds), the empty
  // line.
  const size_t N = static_cast<size_t>(BuiltInKernelCount());
  ASSERT_EQ(Log.size(), 2 * N + 3);
  EXPECT_NE(Log[0].find("validation version"), std::string::npos);
  EXPECT_EQ(std::vector<std::string>(Log.begin() + 2, Log.end() - 1), Report());
  EXPECT_EQ(ReadLines(Dir / F.FBenchmarkFileName).size(), N + 3);  // left as it was
}

TEST_F(ValidationCommandsTest, ValidateChecksTheCurrentKernelOnlyAndTouchesNoFile) {
  TMainForm& F = Start();
  const auto Items = F.FunctionSelectionRadioGroup.Items();
  // If the name is not in the list, find gives the end and Ref equals the item count, which the
  // assertion stops before it is used as an index.
  const int Ref = static_cast<int>(std::find(Items.begin(), Items.end(), "InverseDCT_Ref_Pas_1_a") -
                                   Items.begin());
  ASSERT_LT(Ref, F.FunctionSelectionRadioGroup.Count());
  F.FunctionSelectionRadioGroup.SetItemIndex(Ref);
  F.ValidateButtonClick(&F.ValidateButton);
  EXPECT_EQ(Report(), std::vector<std::string>{Verdict(Ref, "Passed")});
  EXPECT_EQ(F.StatusBar1.SimpleText, "Validate Completed");
  EXPECT_EQ(F.ValidateButton.Caption, "Validate");
  // A single Validate leaves the thread priority alone, unlike Validate All.
  EXPECT_TRUE(Platform->PriorityRequests.empty());
  EXPECT_FALSE(std::filesystem::exists(Dir / F.FValidationFileName));
}

TEST_F(ValidationCommandsTest, KernelsThatCrashRaiseOrDifferFailAndTheRunGoesOn) {
  TMainForm& F = Start(true, {{"InverseDCT_Bad_Pas_1_a", CrashingKernel},
                              {"InverseDCT_Bad_Pas_2_a", RaisingKernel},
                              {"InverseDCT_Bad_Pas_3_a", WrongOnLastBenchmarkSetKernel}});
  // Set after FormCreate, because FormCreate loads this check box from the settings file and would
  // overwrite an earlier value.
  F.ShowErrorDialogCheckBox.Checked = true;
  F.ValidateAllButtonClick(&F.ValidateAllButton);

  const int N = BuiltInKernelCount() + 3;
  ASSERT_EQ(F.FunctionSelectionRadioGroup.Count(), N);
  const auto Lines = Report();
  ASSERT_EQ(Lines.size(), static_cast<size_t>(N));
  std::vector<std::string> Boxes;
  for (const auto& B : Platform->MessageBoxes) {
    EXPECT_EQ(B.Caption, "Error");
    EXPECT_EQ(B.Buttons, TMessageButtons::Ok);
    // The Part's text, then what the kernel did (checked against the records below).
    Boxes.push_back(B.Text.substr(0, B.Text.find('\n')));
  }
  std::vector<std::string> ExpectedBoxes;
  for (int I = 0; I < N; ++I) {
    const std::string Name = F.FunctionSelectionRadioGroup.Item(I);
    const bool Bad = Name.rfind("InverseDCT_Bad_", 0) == 0;
    EXPECT_EQ(Lines[static_cast<size_t>(I)], Verdict(I, Bad ? "Failed" : "Passed"));
    // The crashing and the raising kernel already fail in test 1. The third one gets through tests
    // 1 to 6 and fails in test 7, which uses the benchmark data.
    if (Bad)
      ExpectedBoxes.push_back(Name == "InverseDCT_Bad_Pas_3_a" ? "Function failed in Validate7"
                                                               : "Function failed in Validate1");
  }
  EXPECT_EQ(Boxes, ExpectedBoxes);
  EXPECT_EQ(F.ValidateAllButton.Caption, "Validate All");
  // A crash costs no line: the log still has one verdict per kernel besides its headers and the
  // empty line.
  EXPECT_EQ(ReadLines(Dir / F.FValidationFileName).size(), static_cast<size_t>(N + 3));

  // The verdicts keep the failing test and its reason (the lines do not show them).
  for (int I = 0; I < N; ++I) {
    const TReportRecord& R = F.ReportRichEdit.Record(I);
    const std::string& Name = R.FunctionName;
    EXPECT_EQ(R.Kind, TReportKind::Verdict);
    if (Name.rfind("InverseDCT_Bad_", 0) != 0) {
      EXPECT_TRUE(R.Passed) << Name;
      // Zero stands for no failed test; the tests themselves count from 1.
      EXPECT_EQ(R.FailedTest, 0) << Name;
      continue;
    }
    EXPECT_FALSE(R.Passed) << Name;
    EXPECT_EQ(R.FailedTest, Name == "InverseDCT_Bad_Pas_3_a" ? 7 : 1) << Name;
    if (Name == "InverseDCT_Bad_Pas_2_a") {
      EXPECT_EQ(R.Reason, "raised an error: broken kernel");
    }
    if (Name == "InverseDCT_Bad_Pas_3_a") {
      // Data sets are numbered from zero.
      EXPECT_EQ(R.Reason, "differs from the reference by 2 (data set 3)");
    }
    // The crash reason contains an address that differs between runs, so here it just has to be
    // there; its fixed beginning is compared further down.
    EXPECT_FALSE(R.Reason.empty()) << Name;
  }
  // Each box's second line is its kernel's reason, in the order the kernels failed.
  std::vector<std::string> Reasons, BoxReasons;
  for (int I = 0; I < 13; ++I)
    if (!F.ReportRichEdit.Record(I).Passed) Reasons.push_back(F.ReportRichEdit.Record(I).Reason);
  for (const auto& B : Platform->MessageBoxes) {
    // The reason lies between the first and second line break. If no second break follows, the
    // length becomes very large and substr stops at the end of the text.
    const size_t Second = B.Text.find('\n') + 1;
    BoxReasons.push_back(B.Text.substr(Second, B.Text.find('\n', Second) - Second));
  }
  EXPECT_EQ(BoxReasons, Reasons);
  // In the window nothing goes to the console.
  EXPECT_TRUE(Platform->ConsoleReports.empty());

  // With the check box clear no box shows: the status bar names the first failure, after this
  // run's counts (the report holds both runs' verdicts).
  Platform->MessageBoxes.clear();
  // The earlier boxes are cleared before this run, so an empty list afterwards speaks for this run
  // alone.
  F.ShowErrorDialogCheckBox.Checked = false;
  F.ValidateAllButtonClick(&F.ValidateAllButton);
  EXPECT_TRUE(Platform->MessageBoxes.empty());
  EXPECT_TRUE(Platform->ConsoleReports.empty());
  // The report has 2 * N verdicts by now, while the summary below must say N - 3 passed and 3
  // failed, not twice that.
  ASSERT_EQ(Report().size(), static_cast<size_t>(2 * N));
#ifdef _WIN32
  // The system decides how a crash is described. The text stops before the address, and the
  // comparison below is for a prefix.
  const std::string Crash = "crashed: access violation (0xC0000005) at ";
#else
  const std::string Crash = "killed by SIGSEGV at ";
#endif
  EXPECT_EQ(F.StatusBar1.SummaryText.rfind(
                std::to_string(N - 3) +
                    " passed, 3 failed; first failure: InverseDCT_Bad_Pas_1_a: Function failed in "
                    "Validate1: " +
                    Crash,
                0),
            0u)
      << F.StatusBar1.SummaryText;
  // A single Validate leaves its kernel's reason there.
  const auto& Items = F.FunctionSelectionRadioGroup.Items();
  // The index is looked up by name because the list order need not be the order of registration.
  F.FunctionSelectionRadioGroup.SetItemIndex(static_cast<int>(
      std::find(Items.begin(), Items.end(), "InverseDCT_Bad_Pas_3_a") - Items.begin()));
  F.ValidateButtonClick(&F.ValidateButton);
  EXPECT_EQ(F.StatusBar1.SummaryText,
            "InverseDCT_Bad_Pas_3_a: Function failed in Validate7: differs from the reference by 2 "
            "(data set 3)");
}

TEST_F(ValidationCommandsTest, ABatchRunReportsEveryFailureOnTheConsoleAndShowsNoBox) {
  // Both stored settings must give the same result, since a batch run has nobody to close a box.
  for (const bool ShowErrorDialog : {true, false}) {
    WriteDefaultDataFiles();
    RegisterAllKernels();
    TMainForm::RegisterFunction(State->Registry, "InverseDCT_Bad_Pas_2_a", RaisingKernel);
    TMainForm::RegisterFunction(State->Registry, "InverseDCT_Bad_Pas_3_a",
                                WrongOnLastBenchmarkSetKernel);
    // ShowErrorDialog saved as 1 by an earlier use of the window must not stop the run.
    WriteFile(ConfigDir / INIFILENAME,
              std::string("[Settings]\nShowErrorDialog=") + (ShowErrorDialog ? "1" : "0") + "\n");
    // The /V switch is acted on when the posted messages are processed, not inside FormCreate.
    // That leaves room to check the loaded setting in between.
    TMainForm& F = MakeForm({"/V"});
    F.FormCreate();
    // Proves that the settings file was read; otherwise both rounds could run with the same value
    // and still pass.
    ASSERT_EQ(F.ShowErrorDialogCheckBox.Checked, ShowErrorDialog);
    Platform->ProcessPostedMessages();
    // The exit code is 0 although two kernels failed: failed verdicts do not make the batch run
    // itself fail.
    EXPECT_EQ(Platform->ExitCodes, std::vector<int>{0});
    EXPECT_TRUE(Platform->MessageBoxes.empty()) << ShowErrorDialog;
    // The first line of each report; the findings after it are tested below.
    std::vector<std::string> FirstLines;
    for (const std::string& R : Platform->ConsoleReports)
      FirstLines.push_back(R.substr(0, R.find('\n')));
    EXPECT_EQ(FirstLines,
              (std::vector<std::string>{
                  "InverseDCT_Bad_Pas_2_a: Function failed in Validate1: raised an error: broken "
                  "kernel",
                  "InverseDCT_Bad_Pas_3_a: Function failed in Validate7: differs from the "
                  "reference by 2 (data set 3)"}))
        << ShowErrorDialog;
    // Gives the next round a new fixture, so that kernels, exit codes and console reports do not
    // pile up. The pair also keeps the calls balanced with the SetUp and TearDown that GoogleTest
    // makes around the test body.
    TearDown();
    SetUp();
  }
}

// Each kind of failure, in a batch run and in the window: the findings after the test's text on
// standard error and in the box, the same in the results file, and a block of the test's own
// written out so that the command shows it.
TEST_F(ValidationCommandsTest, AFailureSaysWhereWhatAndTheCommandThatShowsIt) {
  // One failing kernel with the text and the stored record it should produce. Texts may hold
  // placeholders in angle brackets, which Fill replaces once the directories and the values are
  // known.
  struct TCase {
    const char* Name;
    TIDCTFunction Kernel;
    std::vector<std::string> Lines;  // after the first; <bin> is the program's directory
    TFailureRecord Record;
  };
  const std::string Bad3 = "InverseDCT_Bad_Pas_3_a", Bad4 = "InverseDCT_Bad_Pas_4_a",
                    Bad5 = "InverseDCT_Bad_Pas_5_a", Bad2 = "InverseDCT_Bad_Pas_2_a";
  // A record lists test, data file, set, block file, row, column, the kernel's value, the expected
  // value, the changed input and the command; {} leaves a field empty. A failure on a data file
  // names the file and set, here set 3. A failure on a block made by the test names the file the
  // block was written to, and its command uses set 0.
  const TCase Cases[] = {
      {"InverseDCT_Bad_Pas_3_a",
       WrongOnLastBenchmarkSetKernel,
       {"first differing sample: row 0, column 0 of data set 3 of IDCTBenchmarkData.txt: the "
        "kernel's 156, the reference's 158",
        "shown by: <bin>/trelvik-kernel compare " + Bad3 + " <bin>/IDCTBenchmarkData.txt --set 3"},
       {7,
        "IDCTBenchmarkData.txt",
        3,
        {},
        0,
        0,
        156,
        158,
        {},
        "<bin>/trelvik-kernel compare " + Bad3 + " <bin>/IDCTBenchmarkData.txt --set 3"}},
      {"InverseDCT_Bad_Pas_4_a",
       ChangingQuantKernel,
       {"changed input: quantisation values at row 1, column 2 of the fixed block of test 1: 11 "
        "after the call, 10 before",
        "block written to " + Bad4 + ".failing-block.txt",
        "shown by: <bin>/trelvik-kernel compare " + Bad4 + " <cwd>/" + Bad4 +
            ".failing-block.txt --set 0"},
       {1,
        {},
        {},
        Bad4 + ".failing-block.txt",
        1,
        2,
        11,
        10,
        "quantisation values",
        "<bin>/trelvik-kernel compare " + Bad4 + " <cwd>/" + Bad4 + ".failing-block.txt --set 0"}},
      {"InverseDCT_Bad_Pas_5_a",
       WrongOnLargeLastCoefficientKernel,
       {"first differing sample: row 1, column 1 of the random block of test 5: the kernel's "
        "<got>, the reference's <expected>",
        "block written to " + Bad5 + ".failing-block.txt",
        "shown by: <bin>/trelvik-kernel compare " + Bad5 + " <cwd>/" + Bad5 +
            ".failing-block.txt --set 0"},
       {5,
        {},
        {},
        Bad5 + ".failing-block.txt",
        1,
        1,
        {},
        {},
        {},
        "<bin>/trelvik-kernel compare " + Bad5 + " <cwd>/" + Bad5 + ".failing-block.txt --set 0"}},
      {"InverseDCT_Bad_Pas_2_a",
       RaisingKernel,
       {"failed call on the fixed block of test 1",
        "block written to " + Bad2 + ".failing-block.txt",
        "shown by: <bin>/trelvik-kernel compare " + Bad2 + " <cwd>/" + Bad2 +
            ".failing-block.txt --set 0"},
       {1,
        {},
        {},
        Bad2 + ".failing-block.txt",
        {},
        {},
        {},
        {},
        {},
        "<bin>/trelvik-kernel compare " + Bad2 + " <cwd>/" + Bad2 + ".failing-block.txt --set 0"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteDefaultDataFiles();
    // Just this one kernel is registered, so one console report and one kernel in the results file
    // are expected.
    TMainForm::RegisterFunction(State->Registry, C.Name, C.Kernel);
    TMainForm& F = MakeForm({"/V"});
    F.FormCreate();
    Platform->ProcessPostedMessages();
    ASSERT_EQ(Platform->ConsoleReports.size(), 1u);
    // Reads back the results file that belongs to the validation log, so the record is checked as
    // stored and not as held in memory.
    const std::vector<TRunResult> Runs =
        ReadResults((Dir / ResultsFileNameFor(F.FValidationFileName)).string());
    ASSERT_EQ(Runs.size(), 1u);
    ASSERT_EQ(Runs[0].Kernels.size(), 1u);
    ASSERT_TRUE(Runs[0].Kernels[0].Failure.has_value());
    TFailureRecord Got = *Runs[0].Kernels[0].Failure;
    // The record says which walls the kernel's runner lived behind.
    ASSERT_TRUE(Runs[0].Kernels[0].Confinement.has_value());
#ifndef _WIN32
    // Linux's filter; the Windows runner's job object is checked in its own tests.
    EXPECT_TRUE(Runs[0].Kernels[0].Confinement->Seccomp);
#endif

    // The random block's values are whatever the generator drew: read back from the record,
    // they must differ by the kernel's 8.
    std::vector<std::string> Lines = C.Lines;
    // A copy, because the values of the random block and the filled-in command are written into it
    // while the table stays constant.
    TFailureRecord Expected = C.Record;
    if (C.Kernel == WrongOnLargeLastCoefficientKernel) {
      // Both values are optional and must be present before they are dereferenced.
      ASSERT_TRUE(Got.Got && Got.Expected);
      // Exclusive or with 8 flips one bit, so the difference may go either way: 100 becomes 108,
      // and 108 becomes 100.
      EXPECT_EQ(*Got.Got ^ 8, *Got.Expected);
      // After this copy the comparisons of these two fields further down cannot fail for this
      // kernel; the check above is the one that counts.
      Expected.Got = Got.Got;
      Expected.Expected = Got.Expected;
    }
    // Replaces the placeholders in a copy of the text. The keys with a slash come before those
    // without, so that the directory's own separator takes the slash's place. The search goes on
    // at the spot just replaced, so it ends because no value contains its own key.
    const auto Fill = [&](std::string S) {
      for (const auto& [Key, Value] :
           {std::pair<std::string, std::string>{"<bin>/", (BinDir / "").string()},
            {"<cwd>/", (std::filesystem::current_path() / "").string()},
            {"<bin>", BinDir.string()},
            {"<cwd>", std::filesystem::current_path().string()},
            {"<got>", std::to_string(Got.Got.value_or(0))},
            {"<expected>", std::to_string(Got.Expected.value_or(0))}})
        for (size_t At = S.find(Key); At != std::string::npos; At = S.find(Key, At))
          S.replace(At, Key.size(), Value);
      return S;
    };
    if (Expected.Command) Expected.Command = Fill(*Expected.Command);
    std::string Console = Platform->ConsoleReports[0];
    const size_t FirstEnd = Console.find('\n');
    // The first line must begin with the kernel's name and the failing test; the reason after it
    // is not compared here.
    EXPECT_EQ(Console.rfind(std::string(C.Name) + ": Function failed in Validate" +
                                std::to_string(Expected.Test) + ": ",
                            0),
              0u)
        << Console;
    // On the console each finding is on a line of its own, indented by two spaces. The comparison
    // runs to the end of the report, so an extra line fails as well.
    std::string Rest;
    for (const std::string& L : Lines) Rest += "\n  " + Fill(L);
    EXPECT_EQ(Console.substr(FirstEnd), Rest);

    EXPECT_EQ(Got.Test, Expected.Test);
    EXPECT_EQ(Got.DataFile, Expected.DataFile);
    EXPECT_EQ(Got.Set, Expected.Set);
    EXPECT_EQ(Got.Block, Expected.Block);
    EXPECT_EQ(Got.Row, Expected.Row);
    EXPECT_EQ(Got.Column, Expected.Column);
    EXPECT_EQ(Got.Got, Expected.Got);
    EXPECT_EQ(Got.Expected, Expected.Expected);
    EXPECT_EQ(Got.Input, Expected.Input);
    EXPECT_EQ(Got.Command, Expected.Command);
    // The block written out is the one that failed: one set, and the kernel fails on it again.
    if (Expected.Block) {
      // Parsing the written file with the application's own reader shows that it can be used as a
      // data file. It holds one set, which is why the command says --set 0.
      const TTestDataArray Block = ParseTestData(ReadFile(Dir / *Expected.Block), *Expected.Block);
      ASSERT_EQ(Block.size(), 1u);
      if (C.Kernel == WrongOnLargeLastCoefficientKernel) {
        // Index 63 is the last of the block's 64 coefficients. The product with its quantiser must
        // be above 10000 in the written block too, so a file with some other random block would
        // most likely be noticed.
        EXPECT_GT(Block[0].Coef[63] * Block[0].Quant[63], 10000);
      }
    }

    // The window's box: the test's text, the reason, the kernel's name, then the same lines.
    TearDown();
    // The window part starts again from a new fixture, without the batch run's form, results and
    // console reports.
    SetUp();
    WriteDefaultDataFiles();
    TMainForm::RegisterFunction(State->Registry, C.Name, C.Kernel);
    TMainForm& W = MakeForm();
    W.FormCreate();
    W.ShowErrorDialogCheckBox.Checked = true;
    // No item is selected first: FormCreate has to leave the one registered kernel as the current
    // one.
    W.ValidateButtonClick(&W.ValidateButton);
    ASSERT_EQ(Platform->MessageBoxes.size(), 1u);
    const std::string& Box = Platform->MessageBoxes[0].Text;
    const std::string Head = "Function failed in Validate" + std::to_string(Expected.Test) + "\n";
    EXPECT_EQ(Box.rfind(Head, 0), 0u) << Box;
    // The reason stands between the head and this line and is not compared here, so the kernel
    // line is searched for and not expected at a fixed place.
    const size_t KernelLine = Box.find("\nkernel: " + std::string(C.Name) + "\n");
    ASSERT_NE(KernelLine, std::string::npos) << Box;
    std::string BoxRest;
    for (const std::string& L : Lines) BoxRest += "\n" + Fill(L);
    // KernelLine is the position of the line break before "kernel:", so the search starts one
    // further on to find the break that ends the line. In the box the findings are not indented,
    // unlike on the console.
    EXPECT_EQ(Box.substr(Box.find('\n', KernelLine + 1)), BoxRest);
    TearDown();
    SetUp();
  }
}

TEST_F(ValidationCommandsTest, TheSevenWrappersTestTheCurrentKernel) {
  // The reference is registered first but the other kernel comes out as item 0, so the list is not
  // in order of registration. The assertion below pins this before the indexes 0 and 1 are used.
  TMainForm& F = Start(false, {{"InverseDCT_Ref_Pas_1_a", InverseDCT_Ref_Pas_1_a},
                               {"InverseDCT_Bad_Pas_3_a", WrongOnLastBenchmarkSetKernel}});
  using TWrapper = bool (TMainForm::*)();
  const TWrapper Wrappers[] = {&TMainForm::Validate1, &TMainForm::Validate2, &TMainForm::Validate3,
                               &TMainForm::Validate4, &TMainForm::Validate5, &TMainForm::Validate6,
                               &TMainForm::Validate7};
  F.ShowErrorDialogCheckBox.Checked = true;
  ASSERT_EQ(F.FunctionSelectionRadioGroup.Item(0), "InverseDCT_Bad_Pas_3_a");
  F.FunctionSelectionRadioGroup.SetItemIndex(0);
  // Calling straight through the array element gave random out-of-bounds reports from GCC 12's
  // bounds check in the sanitizer build, with the index intact; a copy of the pointer avoids it.
  for (int No = 1; No <= 7; ++No) {
    const TWrapper Wrapper = Wrappers[No - 1];
    // The kernel goes wrong in test 7 alone, so the first six wrappers return true. The
    // parentheses around F.*Wrapper are needed because a call binds more tightly than the member
    // pointer operator.
    EXPECT_EQ((F.*Wrapper)(), No != 7) << No;
  }
  EXPECT_FALSE(F.Validate());
  // One box comes from Validate7 and one from Validate, with the same text; the six passing tests
  // show none.
  ASSERT_EQ(Platform->MessageBoxes.size(), 2u);
  EXPECT_EQ(Platform->MessageBoxes[0].Text.rfind(
                "Function failed in Validate7\ndiffers from the reference by 2 (data set 3)\n", 0),
            0u);
  EXPECT_EQ(Platform->MessageBoxes[1].Text, Platform->MessageBoxes[0].Text);
  EXPECT_TRUE(Report().empty());  // the tests add no line themselves

  F.FunctionSelectionRadioGroup.SetItemIndex(1);
  for (int No = 1; No <= 7; ++No) {
    const TWrapper Wrapper = Wrappers[No - 1];
    EXPECT_TRUE((F.*Wrapper)()) << No;
  }
  EXPECT_TRUE(F.Validate());
  // Still the two boxes of the other kernel: passing tests add none.
  EXPECT_EQ(Platform->MessageBoxes.size(), 2u);
  // A wrapper takes one worker, and so does Validate for all its tests together: (7 + 1) runs for
  // 2 kernels makes 16.
  EXPECT_EQ(Platform->WorkerRuns, 16);
}

TEST_F(ValidationCommandsTest, WithNothingSelectedBothCommandsWriteFailedLinesWithTheirTabs) {
  TMainForm& F = Start();
  F.FunctionSelectionRadioGroup.SetItemIndex(-1);  // as a stored "SelectedFunction" of -5 leaves it
  // Clearing the selection does not clear the current function. The kernel's name is empty from
  // here on, but there is still a pointer to take the digit from.
  ASSERT_NE(State->IDCTFunction, nullptr);
  F.ValidateButtonClick(&F.ValidateButton);
  F.BenchmarkButtonClick(&F.BenchmarkButton);  // clears the verdict first
  // Shows that the Validate after it adds to the report and does not clear it, as Benchmark did.
  F.ReportRichEdit.Add("marker\t1\t1");
  F.ValidateButtonClick(&F.ValidateButton);
  const std::string Digit(1, AlignmentDigit(State->IDCTFunction));
  // The lines begin with a tab because the name before it is empty. The benchmark line has
  // "Failed" in place of the digit, while the verdict keeps its digit.
  EXPECT_EQ(Report(), (std::vector<std::string>{"\tFailed\t9999", "marker\t1\t1",
                                                "\t" + Digit + "\tFailed"}));
}

TEST_F(ValidationCommandsTest, RefusedIdlePriorityEndsValidateAllBeforeAnyVerdict) {
  TMainForm& F = Start();
  // Makes the platform refuse the request for idle priority that Validate All makes before its
  // first kernel.
  Platform->RefusedPriority = TCommandPriority::Idle;
  try {
    F.ValidateAllButtonClick(&F.ValidateAllButton);
    FAIL() << "no error";
  } catch (const EOSError& E) {
    EXPECT_EQ(E.Message(), "SetThreadPriority to THREAD_PRIORITY_IDLE failed");
  }
  // The error that ended the command gave the button its caption back.
  EXPECT_EQ(F.ValidateAllButton.Caption, "Validate All");
  EXPECT_TRUE(Report().empty());
  // No worker has run and no log exists, so the priority is settled before any work starts.
  EXPECT_EQ(Platform->WorkerRuns, 0);
  EXPECT_FALSE(std::filesystem::exists(Dir / F.FValidationFileName));
}

TEST_F(ValidationCommandsTest, ValidationResultsPresentLooksForEitherVerdictWord) {
  TMainForm& F = Start(false);
  struct Case {
    std::vector<std::string> Lines;
    bool Present;
  };
  // The search is for the words in the text and not for verdict records, so a failed benchmark
  // line with its 9999 counts, and so does a kernel whose name contains "Failed".
  const Case Cases[] = {
      {{}, false},
      {{"A\t1\t500", "B\t2\t400"}, false},
      {{"A\t1\t500", "B\tFailed\t9999"}, true},
      {{"A\t1\tPassed"}, true},
      {{"A\t1\tpassed", "B\t1\tFAILED"}, false},  // case-sensitive
      {{"Failed_Kernel\t3"}, true},               // anywhere in a line
  };
  for (const Case& C : Cases) {
    // The report is emptied between cases, or a verdict word from an earlier case would still be
    // found.
    F.ReportRichEdit.Clear();
    for (const auto& L : C.Lines) F.ReportRichEdit.Add(L);
    EXPECT_EQ(F.ValidationResultsPresent(), C.Present) << testing::PrintToString(C.Lines);
  }
}

TEST_F(ValidationCommandsTest, BatchSwitchesCAndVLeaveOneValidationBlockAndNoBenchmarkLog) {
  WriteDefaultDataFiles();
  RegisterAllKernels();
  TMainForm& F = MakeForm({"/C", "/V"});
  // Old logs from an earlier run: C deletes both before the run.
  F.FormCreate();
  // The old logs are written after FormCreate, when the form knows their names, and before the
  // posted messages are processed, which is when the switches take effect.
  WriteFile(Dir / F.FValidationFileName, "old block\r\n\r\n");
  WriteFile(Dir / F.FBenchmarkFileName, "old block\r\n\r\n");
  Platform->ProcessPostedMessages();
  EXPECT_EQ(Platform->ExitCodes, std::vector<int>{0});
  const auto Log = ReadLines(Dir / F.FValidationFileName);
  // The count leaves no room for the old block: had /C not removed it, its two lines would come on
  // top of the new headers, verdicts and empty line.
  ASSERT_EQ(Log.size(), static_cast<size_t>(BuiltInKernelCount() + 3));
  EXPECT_NE(Log[0].find("validation version"), std::string::npos);
  // The old benchmark log was deleted and /V alone runs no benchmark, so nothing creates it again.
  EXPECT_FALSE(std::filesystem::exists(Dir / F.FBenchmarkFileName));
  // A batch run leaves no settings file behind.
  EXPECT_FALSE(std::filesystem::exists(ConfigDir / INIFILENAME));
}

}  // namespace
}  // namespace trelvik
