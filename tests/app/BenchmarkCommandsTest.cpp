// The timing of one kernel through the window and the benchmark commands, headless, on the
// fixture's temporary directory. A scripted counter makes the scores exact where a test needs
// them; the priority test uses the real platform throughout.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "app/BenchmarkCommands.h"
#include "app/MainForm.h"
#include "base/Exceptions.h"
#include "benchmark/TimedRun.h"
#include "idct/ReferenceKernel.h"
#include "support/AppFixture.h"
#include "support/ScriptedCounter.h"
#include "validation/TestData.h"
#include "validation/Validation.h"

namespace trelvik {
namespace {

// Text that a regular expression matches as it stands (a Windows path holds backslashes).
std::string RegexLiteral(const std::string& Text) {
  std::string Escaped;
  for (const char C : Text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(C) != std::string_view::npos) Escaped += '\\';
    Escaped += C;
  }
  return Escaped;
}

// The counter runs at 1,000,000 ticks per second and both timed runs of measurement m take
// Ticks[m % size] ticks, so the score of measurement m is Ticks[m] * 300 / 1,000,000: the
// program reads it before it releases a run and when it sees the run end. The runner's own
// count, a claim the program checks against the real time, follows the script
// (support/ScriptedCounter.h) this platform writes before each measurement; a tick there lasts
// a nanosecond, so a score of 600 takes 4 ms.
class TScriptedClockPlatform final : public TRecordingPlatform {
 public:
  using TRecordingPlatform::TRecordingPlatform;
  std::vector<int64_t> Ticks{2'000'000};
  bool CounterFails = false;
  // Called after the base class has handled the repaint; lets a test look at the window's state in
  // the middle of a command.
  std::function<void()> OnRepaint;

  void RepaintWindow() override {
    TRecordingPlatform::RepaintWindow();
    if (OnRepaint) OnRepaint();
  }

  bool QueryPerformanceFrequency(int64_t& Frequency) override {
    Frequency = 1'000'000;
    return true;
  }
  bool QueryPerformanceCounter(int64_t& Count) override {
    if (FReads++ % 2 == 1) FNow += Ticks[static_cast<size_t>(FMeasurements - 1) % Ticks.size()];
    Count = FNow;
    return true;
  }
  // Each worker run is one measurement: the tests that script several ticks time only.
  void RunOnWorker(const std::function<void()>& Fn, const std::function<void()>& Waiting) override {
    const std::string Script =
        CounterFails ? "fail"
                     : std::to_string(Ticks[static_cast<size_t>(FMeasurements) % Ticks.size()]);
    ++FMeasurements;
    FReads = 0;
    std::ofstream(ScriptedCounterPath(ScriptedCounterProcess()), std::ios::trunc) << Script << '\n';
    TTestOSServices::RunOnWorker(Fn, Waiting);
  }
  ~TScriptedClockPlatform() override {
    std::remove(ScriptedCounterPath(ScriptedCounterProcess()).c_str());
  }

 private:
  int64_t FMeasurements = 0;
  int64_t FReads = 0;
  int64_t FNow = 0;
};

class BenchmarkCommandsTest : public TAppFixture {
 protected:
  // A started window over the given registry, on the scripted counter.
  TMainForm& Start(bool AllKernels = true, std::vector<TFunctionEntry> Extra = {}) {
    WriteDefaultDataFiles();
    if (AllKernels) RegisterAllKernels();
    for (const auto& E : Extra)
      TMainForm::RegisterFunction(State->Registry, E.FunctionName, E.FunctionPointer);
    Form.reset();
    auto P = std::make_unique<TScriptedClockPlatform>(
        std::vector<std::string>{}, ConfigDir.string(), (BinDir / "trelvik").string());
    Clock = P.get();
    Platform = std::move(P);
    Form = std::make_unique<TMainForm>(*Platform, *State);
    Form->FormCreate();
    return *Form;
  }

  std::vector<std::string> Report() const { return Form->ReportRichEdit.Lines(); }
  std::string Line(int Index, const std::string& Score) const {
    const auto& Group = Form->FunctionSelectionRadioGroup;
    return Group.Item(Index) + '\t' +
           AlignmentDigit(
               State->Registry.FunctionArray[static_cast<size_t>(Index)].FunctionPointer) +
           '\t' + Score;
  }
  static std::vector<double> Scores(const std::vector<std::string>& Lines) {
    std::vector<double> Result;
    for (const auto& L : Lines) Result.push_back(std::stod(L.substr(L.rfind('\t') + 1)));
    return Result;
  }

  // Not owned, and null until Start has run.
  TScriptedClockPlatform* Clock = nullptr;
};

TEST_F(BenchmarkCommandsTest, BenchmarkAllTimesEveryKernelSortsAndAppendsOneLogBlock) {
  TMainForm& F = Start();
  const int N = F.FunctionSelectionRadioGroup.Count();
  ASSERT_EQ(N, BuiltInKernelCount());
  // Kernel i scores 300 (N - i), so the sorted report is the list upside down.
  Clock->Ticks.clear();
  // One entry per kernel in list order. With N = 3 the ticks are 3,000,000, 2,000,000 and
  // 1,000,000, which score 900, 600 and 300, so the ascending report has to reverse the list.
  for (int I = 0; I < N; ++I) Clock->Ticks.push_back(1'000'000 * (N - I));

  F.BenchmarkAllButtonClick(&F.BenchmarkAllButton);

  std::vector<std::string> Expected;
  for (int I = N - 1; I >= 0; --I) Expected.push_back(Line(I, std::to_string(300 * (N - I))));
  EXPECT_EQ(Report(), Expected);
  EXPECT_EQ(F.BenchmarkAllButton.Caption, "Benchmark All");
  // The command moves the selection through the list as it times, and leaves it on the last
  // kernel.
  EXPECT_EQ(F.FunctionSelectionRadioGroup.ItemIndex(), N - 1);
  EXPECT_EQ(F.ReportRichEdit.CaretResetCount, N);
  EXPECT_EQ(Platform->PriorityRequests, std::vector<TCommandPriority>{TCommandPriority::Highest});
  EXPECT_EQ(Platform->WorkerRuns, N);
  EXPECT_EQ(F.StatusBar1.SimpleText, "");
  EXPECT_FALSE(F.Progress.Active);
  // Ticks of both runs of the last kernel timed, which took 1,000,000 each.
  EXPECT_EQ(F.NoOfTicksArray, (std::vector<int64_t>{1'000'000, 1'000'000}));

  const auto Log = ReadLines(Dir / F.FBenchmarkFileName);
  // Two header lines, one line per kernel and the closing empty line.
  ASSERT_EQ(Log.size(), static_cast<size_t>(N + 3));
  EXPECT_EQ(Log[0].rfind("[22/12/2026 04:05:06] Running \"trelvik\" benchmark version ", 0), 0u)
      << Log[0];
  EXPECT_EQ(Log[1].rfind("OS: \"", 0), 0u) << Log[1];
  EXPECT_EQ(std::vector<std::string>(Log.begin() + 2, Log.end() - 1), Expected);
  EXPECT_EQ(Log.back(), "");
  EXPECT_FALSE(std::filesystem::exists(Dir / F.FValidationFileName));
}

TEST_F(BenchmarkCommandsTest, VerdictsAreClearedBeforeTimingButScoresPileUp) {
  struct Case {
    const char* Name;
    std::vector<std::string> Before;
    bool Cleared;
  };
  // A benchmark failure line also causes clearing, although it stems from timing and not from
  // validation. Only a report made up of scores is kept.
  const Case Cases[] = {
      {"validation verdict", {"InverseDCT_X_Pas_1_a\t0\tPassed"}, true},
      {"failed verdict", {"InverseDCT_X_Pas_1_a\t0\tFailed"}, true},
      {"benchmark failure line", {"InverseDCT_X_Pas_1_a\tFailed\t9999"}, true},
      {"scores only", {"InverseDCT_X_Pas_1_a\t0\t700", "InverseDCT_Y_Pas_1_a\t0\t800"}, false},
  };
  for (const Case& C : Cases) {
    for (const bool All : {false, true}) {
      TMainForm& F = Start();
      for (const auto& L : C.Before) F.ReportRichEdit.Add(L);
      if (All) {
        F.BenchmarkAllButtonClick(&F.BenchmarkAllButton);
      } else {
        F.BenchmarkButtonClick(&F.BenchmarkButton);
      }
      const size_t Timed = All ? static_cast<size_t>(BuiltInKernelCount()) : 1u;
      // With the two old scores kept, Benchmark leaves 1 + 2 lines and Benchmark All the kernel
      // count + 2.
      const size_t Kept = C.Cleared ? 0u : C.Before.size();
      EXPECT_EQ(Report().size(), Timed + Kept) << C.Name << (All ? " (all)" : "");
      const auto S = Scores(Report());
      // The new scores are 600 and the kept ones 700 and 800, so a new line that was merely
      // appended would break the order.
      EXPECT_TRUE(std::is_sorted(S.begin(), S.end())) << C.Name;
      EXPECT_EQ(F.BenchmarkButton.Caption, "Benchmark");
      // gtest renews the fixture between tests only. Calling both by hand gives the next case a
      // fresh folder and window within the same test.
      TearDown();
      SetUp();
    }
  }
}

TEST_F(BenchmarkCommandsTest, BenchTestPilesUpTenSortedScoresPerKernelAndWritesNoLog) {
  TMainForm& F = Start();
  const int N = F.FunctionSelectionRadioGroup.Count();
  ASSERT_EQ(N, BuiltInKernelCount());
  // Every kernel of run r takes Pattern[r % 7], so that each meets the fastest and the slowest
  // time, and the last line of the last run is neither, whatever the number of kernels.
  const int64_t Pattern[] = {2'000'000, 2'010'000, 1'990'000, 2'030'000,
                             2'000'000, 1'970'000, 2'060'000};
  Clock->Ticks.clear();
  // The entries follow the order of timing: all kernels of run 0, then all of run 1. That makes
  // one entry per measurement, so the script does not wrap around.
  for (int R = 0; R < BENCHTESTNOOFRUNS; ++R)
    for (int I = 0; I < N; ++I) Clock->Ticks.push_back(Pattern[R % 7]);
  // What the progress bar would show at each repaint: (run, entry) while Bench Test runs.
  std::set<std::pair<int, int>> Seen;
  // Repaints that do not show the expected command, total and number of runs are ignored, and the
  // set folds repeated repaints of one entry together. A missing or wrong progress step therefore
  // shows up as a size other than 10 * N.
  Clock->OnRepaint = [&] {
    const TProgress& P = F.Progress;
    if (!P.Active || P.Command != "Bench Test" || P.Total != N || P.Runs != BENCHTESTNOOFRUNS)
      return;
    Seen.insert({P.Run, P.Index});
  };
  F.BenchTestButtonClick(&F.BenchTestButton);

  const auto Lines = Report();
  ASSERT_EQ(Lines.size(), static_cast<size_t>(10 * N));
  const auto S = Scores(Lines);
  EXPECT_TRUE(std::is_sorted(S.begin(), S.end()));
  EXPECT_EQ(F.BenchTestButton.Caption, "Bench Test");
  EXPECT_EQ(F.BenchmarkAllButton.Caption, "Benchmark All");
  // One priority change for the whole test; the inner runs change none and write nothing.
  EXPECT_EQ(Platform->PriorityRequests, std::vector<TCommandPriority>{TCommandPriority::Highest});
  EXPECT_FALSE(std::filesystem::exists(Dir / F.FBenchmarkFileName));
  // Each measurement is one worker run, however many kernels there are.
  EXPECT_EQ(Platform->WorkerRuns, BENCHTESTNOOFRUNS * N);
  EXPECT_FALSE(F.Progress.Active);
  EXPECT_EQ(Seen.size(), static_cast<size_t>(10 * N));  // every entry of every run, nothing else
  // Run counts from 1 and Index from 0, and pairs sort by run first, so these are the very first
  // and the very last step.
  EXPECT_EQ(*Seen.begin(), std::make_pair(1, 0));
  EXPECT_EQ(*Seen.rbegin(), std::make_pair(10, N - 1));
  // The worst pair in scan order: 591 against 618, 4.5 % on red.
  EXPECT_EQ(F.SpreadBench1Edit.Text, "591");
  EXPECT_EQ(F.SpreadBench2Edit.Text, "618");
  EXPECT_EQ(F.MaxSpreadBenchPercentageEdit.Text, "4.5");
  EXPECT_EQ(F.MaxSpreadBenchPercentageEdit.Color, clRed);
}

TEST_F(BenchmarkCommandsTest, TwoBenchmarksOfOneKernelShowTheirSpreadColouredBySize) {
  struct Case {
    int64_t Ticks2;
    const char* Score2;
    const char* Spread;
    TColor Colour;
  };
  // The spread is the difference over the mean of the two scores. 600 and 612 give 12 / 606 = 1.98
  // %, shown as 2.0; 600 and 630 give 30 / 615 = 4.88 %, shown as 4.9.
  const Case Cases[] = {
      {2'040'000, "612", "2.0", clYellow},
      {2'100'000, "630", "4.9", clRed},
      {2'020'000, "606", "1.0", clGreen},  // 0.995 %: the colour follows the unrounded value
      {2'000'000, "600", "0.0", clGreen},
  };
  for (const Case& C : Cases) {
    TMainForm& F = Start();
    // The first click is measurement 0 and takes 2,000,000 ticks; the second is measurement 1 and
    // takes Ticks2.
    Clock->Ticks = {2'000'000, C.Ticks2};
    // Index 3 needs at least four registered kernels. It is not the default entry, so the name box
    // has to follow the selection.
    F.FunctionSelectionRadioGroup.SetItemIndex(3);
    F.BenchmarkButtonClick(&F.BenchmarkButton);
    F.BenchmarkButtonClick(&F.BenchmarkButton);
    EXPECT_EQ(Report(), (std::vector<std::string>{Line(3, "600"), Line(3, C.Score2)}));
    EXPECT_EQ(F.SpreadBench1Edit.Text, "600") << C.Score2;
    EXPECT_EQ(F.SpreadBench2Edit.Text, C.Score2);
    EXPECT_EQ(F.FunctionNameEdit.Text, F.FunctionSelectionRadioGroup.Item(3));
    EXPECT_EQ(F.MaxSpreadBenchPercentageEdit.Text, C.Spread);
    EXPECT_EQ(F.MaxSpreadBenchPercentageEdit.Color, C.Colour) << C.Score2;
    // Each Benchmark times at the priority Benchmark All times at.
    EXPECT_EQ(
        Platform->PriorityRequests,
        (std::vector<TCommandPriority>{TCommandPriority::Highest, TCommandPriority::Highest}));
    EXPECT_FALSE(std::filesystem::exists(Dir / F.FBenchmarkFileName));
    TearDown();
    SetUp();
  }
}

TEST_F(BenchmarkCommandsTest, SpreadCheckPairsWholeScoresOfScoreLinesOnly) {
  // The lines are put into the report by hand and their names need no registered kernel, so the
  // built-in ones are left out.
  TMainForm& F = Start(false);
  struct Case {
    const char* Name;
    std::vector<std::string> Lines;
    std::vector<std::string> Boxes;  // Bench 1, Bench 2, function, spread
    TColor Colour;
  };
  // In the first case 111,111 over a mean of 67,900.5 gives 163.6 %, so the scores are compared as
  // numbers whatever their length. In the tie, A and B both spread by 2.0 % and the later pair is
  // shown.
  const Case Cases[] = {
      {"six digits against five",
       {"K\t1\t123456", "K\t1\t12345"},
       {"123456", "12345", "K", "163.6"},
       clRed},
      {"a verdict is no score", {"K\t1\t600", "K\t1\tPassed"}, {"", "", "", ""}, clInfoBk},
      {"an alignment digit is no score", {"K\t1\t600", "K\t1"}, {"", "", "", ""}, clInfoBk},
      {"a failure line is no score", {"K\t1\t600", "K\tFailed\t9999"}, {"", "", "", ""}, clInfoBk},
      {"two zero scores agree", {"K\t1\t0", "K\t1\t0"}, {"0", "0", "K", "0.0"}, clGreen},
      {"no pair empties the boxes",
       {"K\t1\t600", "L\t1\t600", "K 600"},
       {"", "", "", ""},
       clInfoBk},
      {"one line empties the boxes", {"K\t1\t600"}, {"", "", "", ""}, clInfoBk},
      {"the last of the largest wins",
       {"A\t1\t600", "A\t1\t612", "B\t1\t600", "B\t1\t612"},
       {"600", "612", "B", "2.0"},
       clYellow},
      {"names compare case-sensitively", {"k\t1\t600", "K\t1\t900"}, {"", "", "", ""}, clInfoBk},
  };
  for (const Case& C : Cases) {
    F.ReportRichEdit.Clear();
    for (const auto& L : C.Lines) F.ReportRichEdit.Add(L);
    // The boxes and the colour start with stale values, so a box that BenchmarkTest fails to
    // rewrite is noticed, also where the expected text is empty.
    F.SpreadBench1Edit.Text = F.SpreadBench2Edit.Text = "old";
    F.FunctionNameEdit.Text = F.MaxSpreadBenchPercentageEdit.Text = "old";
    F.MaxSpreadBenchPercentageEdit.Color = clRed;
    F.BenchmarkTest();
    EXPECT_EQ(
        (std::vector<std::string>{F.SpreadBench1Edit.Text, F.SpreadBench2Edit.Text,
                                  F.FunctionNameEdit.Text, F.MaxSpreadBenchPercentageEdit.Text}),
        C.Boxes)
        << C.Name;
    EXPECT_EQ(F.MaxSpreadBenchPercentageEdit.Color, C.Colour) << C.Name;
  }
}

TEST_F(BenchmarkCommandsTest, TwoZeroScoresOfOneKernelShowASpreadOfZero) {
  TMainForm& F = Start();
  // Zero ticks make the start and end reads equal, so both scores are 0. Their mean is 0 as well,
  // and the spread has to come out as 0.0 and not as the result of dividing by zero.
  Clock->Ticks = {0};
  F.BenchmarkButtonClick(&F.BenchmarkButton);
  F.BenchmarkButtonClick(&F.BenchmarkButton);
  EXPECT_EQ(Report(), (std::vector<std::string>{Line(0, "0"), Line(0, "0")}));
  EXPECT_EQ(F.MaxSpreadBenchPercentageEdit.Text, "0.0");
  EXPECT_EQ(F.MaxSpreadBenchPercentageEdit.Color, clGreen);
  EXPECT_EQ(F.FunctionNameEdit.Text, F.FunctionSelectionRadioGroup.Item(0));
  EXPECT_EQ(F.BenchmarkButton.Caption, "Benchmark");
}

TEST_F(BenchmarkCommandsTest, KernelsThatCrashOrRaiseGetFailureLinesAndTheRunCompletes) {
  TMainForm& F = Start(true, {{"InverseDCT_Bad_Pas_1_a", CrashingKernel},
                              {"InverseDCT_Bad_Pas_2_a", RaisingKernel}});
  const int N = F.FunctionSelectionRadioGroup.Count();
  ASSERT_EQ(N, BuiltInKernelCount() + 2);
  F.BenchmarkAllButtonClick(&F.BenchmarkAllButton);
  const auto Lines = Report();
  ASSERT_EQ(Lines.size(), static_cast<size_t>(N));
  // Both failure lines sort last, as 9999, in the order the kernels were timed.
  std::vector<std::string> Failures(Lines.end() - 2, Lines.end());
  // Both lines carry the same 9999, so sorting by name makes the comparison independent of which
  // of them comes first.
  std::sort(Failures.begin(), Failures.end());
  EXPECT_EQ(Failures, (std::vector<std::string>{"InverseDCT_Bad_Pas_1_a\tFailed\t9999",
                                                "InverseDCT_Bad_Pas_2_a\tFailed\t9999"}));
  // The last two lines are the failures. Writing I + 2 < size avoids subtracting from an unsigned
  // size; the remaining kernels score 600 on the default script.
  for (size_t I = 0; I + 2 < Lines.size(); ++I)
    EXPECT_EQ(Lines[I].substr(Lines[I].rfind('\t')), "\t600");
  EXPECT_EQ(F.BenchmarkAllButton.Caption, "Benchmark All");
  // Failed kernels have their line in the log too: two headers, N kernel lines and the empty line.
  EXPECT_EQ(ReadLines(Dir / F.FBenchmarkFileName).size(), static_cast<size_t>(N + 3));
}

// The line says only "Failed 9999"; the reason goes to standard error in a batch run, and to a
// box in the window when the check box asks for boxes.
TEST_F(BenchmarkCommandsTest, AFailedTimingSaysWhyWhereAValidationFailureWould) {
  const std::string Reason = "raised an error: broken kernel";
  for (const bool Checked : {true, false}) {
    TMainForm& F = Start(false, {{"InverseDCT_Bad_Pas_2_a", RaisingKernel}});
    F.ShowErrorDialogCheckBox.Checked = Checked;
    F.BenchmarkAllButtonClick(&F.BenchmarkAllButton);
    EXPECT_EQ(Report(), std::vector<std::string>{"InverseDCT_Bad_Pas_2_a\tFailed\t9999"});
    EXPECT_TRUE(Platform->ConsoleReports.empty());
    if (Checked) {
      ASSERT_EQ(Platform->MessageBoxes.size(), 1u);
      EXPECT_EQ(Platform->MessageBoxes[0].Text,
                "Benchmark failed\n" + Reason + "\nkernel: InverseDCT_Bad_Pas_2_a");
      EXPECT_EQ(Platform->MessageBoxes[0].Caption, "Error");
    } else {
      // No box: the reason goes to the status bar, after the run's summary.
      EXPECT_TRUE(Platform->MessageBoxes.empty());
      EXPECT_NE(F.StatusBar1.SummaryText.find(
                    "first failure: InverseDCT_Bad_Pas_2_a: Benchmark failed: " + Reason),
                std::string::npos)
          << F.StatusBar1.SummaryText;
    }
    TearDown();
    SetUp();
  }
  WriteDefaultDataFiles();
  TMainForm::RegisterFunction(State->Registry, "InverseDCT_Bad_Pas_2_a", RaisingKernel);
  TMainForm& F = MakeForm({"/B"});
  F.FormCreate();
  F.ShowErrorDialogCheckBox.Checked = true;
  Platform->ProcessPostedMessages();
  EXPECT_TRUE(Platform->MessageBoxes.empty());
  EXPECT_EQ(Platform->ConsoleReports,
            std::vector<std::string>{"InverseDCT_Bad_Pas_2_a: Benchmark failed: " + Reason});
}

TEST_F(BenchmarkCommandsTest, AWrongTimedCallIsWrittenOutWithTheCommandThatReplaysIt) {
  const std::string Bad6 = "InverseDCT_Bad_Pas_6_a", File = Bad6 + ".failing-block.txt";
  WriteDefaultDataFiles();
  TMainForm::RegisterFunction(State->Registry, Bad6, WrongOnNegativeDcKernel);
  TMainForm& F = MakeForm({"/B"});
  F.FormCreate();
  Platform->ProcessPostedMessages();
  ASSERT_EQ(Platform->ConsoleReports.size(), 1u);
  // The command names the tool beside the program and the block by its whole path.
  const std::string Command = (BinDir / "trelvik-kernel").string() + " compare " + Bad6 + " " +
                              (std::filesystem::current_path() / File).string() + " --set 0";
  const std::regex Expected(Bad6 +
                            ": Benchmark failed: (computed other samples while timed|the last "
                            "calls of its timed run hold other samples) \\(pass \\d+, data set "
                            "\\d+\\)\n  block written to " +
                            RegexLiteral(File) + "\n  shown by: " + RegexLiteral(Command));
  EXPECT_TRUE(std::regex_match(Platform->ConsoleReports[0], Expected))
      << Platform->ConsoleReports[0] << "\n"
      << Command;
  // The block is the call's varied input: a benchmark set with signs flipped, its table, and
  // the kernel is wrong on it outside the timing too.
  const TTestDataArray Block = LoadTestDataFile(File);
  ASSERT_EQ(Block.size(), 1u);
  const TTestDataArray Sets = FixtureDataSets(DEFAULTBENCHMARKSETS, DEFAULTBENCHMARKSEED);
  EXPECT_TRUE(std::any_of(Sets.begin(), Sets.end(), [&](const TTestData& S) {
    for (int K = 0; K < 64; ++K)
      if (std::abs(S.Coef[K]) != std::abs(Block[0].Coef[K]) || S.Quant[K] != Block[0].Quant[K])
        return false;
    return true;
  }));
  EXPECT_NE(ReferenceSamples(WrongOnNegativeDcKernel, Block)[0],
            ReferenceSamples(InverseDCT_Ref_Pas_1_a, Block)[0]);
}

TEST_F(BenchmarkCommandsTest, TheHiddenResultBoxAndTheTickArrayFollowTheLastMeasurement) {
  TMainForm& F = Start(false, {{"InverseDCT_Probe_Pas_1_a", ProbeKernel}});
  Clock->Ticks = {1'000'000, 3'000'000};
  EXPECT_EQ(F.SubBenchmark1(), 300.0);
  // Sample 1 of the last call: the probe computes the reference's samples of the last data
  // set, with the signs that call's inputs had (the run's seed is the program's secret).
  const TTestDataArray Sets = FixtureDataSets(DEFAULTBENCHMARKSETS, DEFAULTBENCHMARKSEED);
  std::vector<int> NonZero;
  for (int K = 0; K < 64; ++K)
    if (Sets.back().Coef[K] != 0) NonZero.push_back(K);
  ASSERT_LE(NonZero.size(), 16u);
  std::set<std::string> Possible;
  for (uint32_t Signs = 0; Signs < (1u << NonZero.size()); ++Signs) {
    TTestData Varied = Sets.back();
    for (size_t I = 0; I < NonZero.size(); ++I)
      if ((Signs >> I & 1u) != 0)
        Varied.Coef[NonZero[I]] = static_cast<int16_t>(-Varied.Coef[NonZero[I]]);
    Possible.insert(
        std::to_string(ReferenceSamples(InverseDCT_Ref_Pas_1_a, std::span(&Varied, 1))[0][1]));
  }
  EXPECT_EQ(Possible.count(F.ResultEdit.Text), 1u) << F.ResultEdit.Text;
  EXPECT_EQ(F.NoOfTicksArray, (std::vector<int64_t>{1'000'000, 1'000'000}));
  EXPECT_EQ(F.SubBenchmark1(), 900.0);
  EXPECT_EQ(F.NoOfTicksArray, (std::vector<int64_t>{3'000'000, 3'000'000}));

  // No data: no call, no sample to show.
  State->BenchmarkDataSet = TDataSets();
  EXPECT_EQ(F.SubBenchmark1(), 300.0);
  EXPECT_EQ(F.ResultEdit.Text, "");

  // A counter that cannot be read raises from the measurement (in the runner, which says so)
  // and fails the line.
  Clock->CounterFails = true;
  try {
    F.SubBenchmark1();
    FAIL() << "no error";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "raised an error: QueryPerformanceCounter failed");
  }
  F.BenchmarkIDCT();
  EXPECT_EQ(Report(), std::vector<std::string>{"InverseDCT_Probe_Pas_1_a\tFailed\t9999"});
}

TEST_F(BenchmarkCommandsTest, RefusedPriorityEndsTheCommandBeforeAnythingIsTimed) {
  struct Case {
    const char* Name;
    // Pointers to members let one loop drive three commands and look at the button that belongs to
    // each.
    void (TMainForm::*Command)(TObject*);
    TButton TMainForm::*Button;
    const char* Caption;
  };
  const Case Cases[] = {
      {"Benchmark", &TMainForm::BenchmarkButtonClick, &TMainForm::BenchmarkButton, "Benchmark"},
      {"Benchmark All", &TMainForm::BenchmarkAllButtonClick, &TMainForm::BenchmarkAllButton,
       "Benchmark All"},
      {"Bench Test", &TMainForm::BenchTestButtonClick, &TMainForm::BenchTestButton, "Bench Test"},
  };
  for (const Case& C : Cases) {
    TMainForm& F = Start();
    // Set after Start, which replaces Platform and with it any earlier refusal.
    Platform->RefusedPriority = TCommandPriority::Highest;
    try {
      (F.*C.Command)(&(F.*C.Button));
      FAIL() << C.Name << ": no error";
    } catch (const EOSError& E) {
      EXPECT_EQ(E.Message(), "SetThreadPriority to THREAD_PRIORITY_HIGHEST failed");
    }
    // The error that ended the command gave the button its caption back.
    EXPECT_EQ((F.*C.Button).Caption, C.Caption);
    EXPECT_TRUE(Report().empty()) << C.Name;
    // No worker run at all: the priority is requested before the first kernel is timed, and its
    // failure stops the command there.
    EXPECT_EQ(Platform->WorkerRuns, 0) << C.Name;
    EXPECT_FALSE(F.Progress.Active);
    EXPECT_FALSE(std::filesystem::exists(Dir / F.FBenchmarkFileName));
    TearDown();
    SetUp();
  }
}

TEST_F(BenchmarkCommandsTest, AnErrorThatEndsBenchmarkAllGivesTheCaptionBack) {
  TMainForm& F = Start();
  // The log's place is taken by a directory: the run's log cannot be written.
  std::filesystem::create_directories(Dir / F.FBenchmarkFileName);
  EXPECT_THROW(F.BenchmarkAllButtonClick(&F.BenchmarkAllButton), EInOutError);
  EXPECT_EQ(F.BenchmarkAllButton.Caption, "Benchmark All");
  // The scores are in the report although the command threw, because the log is written after the
  // timing.
  EXPECT_EQ(Report().size(), static_cast<size_t>(BuiltInKernelCount()));
}

TEST_F(BenchmarkCommandsTest, BenchTestKeepsEveryRunsLinesAndFailures) {
  TMainForm& F = Start(true, {{"InverseDCT_Bad_Pas_2_a", RaisingKernel}});
  // Verdicts are cleared once, before the first run.
  F.ReportRichEdit.Add("InverseDCT_X_Pas_1_a\t0\tPassed");
  F.BenchTestButtonClick(&F.BenchTestButton);
  const auto Lines = Report();
  ASSERT_EQ(Lines.size(), static_cast<size_t>(BENCHTESTNOOFRUNS * (BuiltInKernelCount() + 1)));
  int Failures = 0, Scores = 0;
  for (const TReportRecord& R : F.ReportRichEdit.Records()) {
    if (R.Kind == TReportKind::BenchmarkFailure) {
      ++Failures;
      EXPECT_EQ(R.FunctionName, "InverseDCT_Bad_Pas_2_a");
      EXPECT_EQ(R.Reason, "raised an error: broken kernel");
    }
    Scores += R.Kind == TReportKind::Score;
  }
  EXPECT_EQ(Failures, BENCHTESTNOOFRUNS);
  EXPECT_EQ(Scores, BENCHTESTNOOFRUNS * BuiltInKernelCount());
  EXPECT_EQ(Lines.back(), "InverseDCT_Bad_Pas_2_a\tFailed\t9999");
}

TEST_F(BenchmarkCommandsTest, ScoreRecordsKeepBothRunsTicksAndFailuresTheirReason) {
  TMainForm& F = Start(false, {{"InverseDCT_Probe_Pas_1_a", ProbeKernel}});
  Clock->Ticks = {1'000'000, 3'000'000};
  F.BenchmarkButtonClick(&F.BenchmarkButton);
  F.BenchmarkButtonClick(&F.BenchmarkButton);
  const char Digit = AlignmentDigit(ProbeKernel);
  ASSERT_EQ(F.ReportRichEdit.Count(), 2);
  const TReportRecord& First = F.ReportRichEdit.Record(0);
  const TReportRecord& Second = F.ReportRichEdit.Record(1);
  EXPECT_EQ(First.Kind, TReportKind::Score);
  EXPECT_EQ(First.FunctionName, "InverseDCT_Probe_Pas_1_a");
  EXPECT_EQ(First.Digit, Digit);
  EXPECT_EQ(First.Score, 300);
  EXPECT_EQ(First.Ticks, (std::array<int64_t, 2>{1'000'000, 1'000'000}));
  EXPECT_EQ(Second.Score, 900);
  EXPECT_EQ(Second.Ticks, (std::array<int64_t, 2>{3'000'000, 3'000'000}));
  // Timed by the program's clock on varied inputs, with calls checked after each run.
  ASSERT_TRUE(First.TimingChecks.has_value());
  EXPECT_TRUE(First.TimingChecks->ProgramClock);
  EXPECT_TRUE(First.TimingChecks->VariedInputs);
  EXPECT_EQ(First.TimingChecks->CheckedCalls, CHECKEDCALLSPERRUN);
  // The walls of the runner that timed it, kept for the results file.
  ASSERT_TRUE(First.Confinement.has_value());
#ifndef _WIN32
  // Linux's filter; the Windows runner's job object is checked in its own tests.
  EXPECT_TRUE(First.Confinement->Seccomp);
#endif
  // The spread boxes read the whole scores of the records: 300 against 900.
  EXPECT_EQ(F.SpreadBench1Edit.Text, "300");
  EXPECT_EQ(F.SpreadBench2Edit.Text, "900");
  EXPECT_EQ(F.MaxSpreadBenchPercentageEdit.Text, "100.0");

  Clock->CounterFails = true;
  F.BenchmarkButtonClick(&F.BenchmarkButton);
  const TReportRecord& Failure = F.ReportRichEdit.Record(2);
  EXPECT_EQ(Failure.Kind, TReportKind::BenchmarkFailure);
  EXPECT_EQ(Failure.Reason, "raised an error: QueryPerformanceCounter failed");
  EXPECT_EQ(Failure.Digit, Digit);
  EXPECT_EQ(F.ReportRichEdit.Get(2), "InverseDCT_Probe_Pas_1_a\tFailed\t9999");
}

TEST_F(BenchmarkCommandsTest, CleanKeepsTheFirstLineOfEachFunctionAndRefreshesTheSpread) {
  TMainForm& F = Start(false);
  // Lines belong together by function name alone, so "B\t2\tFailed" is dropped as a repeat of B
  // just like the second score of A.
  for (const char* L : {"A\t1\t500", "B\t2\t400", "A\t1\t450", "B\t2\tFailed"})
    F.ReportRichEdit.Add(L);
  F.SpreadBench1Edit.Text = "old";
  F.CleanButtonClick(&F.CleanButton);
  EXPECT_EQ(Report(), (std::vector<std::string>{"A\t1\t500", "B\t2\t400"}));
  EXPECT_EQ(F.SpreadBench1Edit.Text, "");  // no pair is left
}

TEST_F(BenchmarkCommandsTest, ClearCleanAndTheBenchmarksLeaveTheBoxesDescribingTheReport) {
  TMainForm& F = Start();
  // Two variants' scores, an Align Check and a verdict: every box has something to show.
  const auto Fill = [&] {
    F.ReportRichEdit.Clear();
    for (const char* L : {"K_1_a\t1\t1000", "K_1_a\t1\t1100", "K_1_b\t2\t1000"})
      F.ReportRichEdit.Add(L);
    F.BenchmarkTest();
    F.AlignmentTest();
    F.AlignCheckEdit.Text = "K_1";
    F.AlignCheckEdit.Color = clRed;
    F.StatusBar1.SimpleText = "Validate Completed";
    ASSERT_EQ(F.MaxSpreadBenchPercentageEdit.Text, "9.5");
    ASSERT_EQ(F.AlignMaxSpreadBenchPercentageEdit.Text, "9.5");
  };
  const auto Boxes = [&] {
    std::vector<std::string> Texts;
    for (TEdit* E : F.EditBoxes())
      if (E != &F.ResultEdit) Texts.push_back(E->Text);
    return Texts;
  };
  const std::vector<std::string> Empty(10, "");

  Fill();
  F.ClearButtonClick(&F.ClearButton);
  EXPECT_EQ(Boxes(), Empty);
  EXPECT_EQ(F.AlignCheckEdit.Color, AlignCheckEditColor);
  EXPECT_EQ(F.MaxSpreadBenchPercentageEdit.Color, clInfoBk);
  EXPECT_EQ(F.StatusBar1.SimpleText, "");

  // Clean leaves one line per kernel: no pair for either spread, no verdict, no check line.
  Fill();
  F.CleanButtonClick(&F.CleanButton);
  EXPECT_EQ(Report(), (std::vector<std::string>{"K_1_a\t1\t1000", "K_1_b\t2\t1000"}));
  EXPECT_EQ(Boxes(), Empty);
  EXPECT_EQ(F.AlignCheckEdit.Color, AlignCheckEditColor);
  EXPECT_EQ(F.StatusBar1.SimpleText, "");

  // A verdict that Clean keeps keeps the status text that describes it.
  F.ReportRichEdit.Clear();
  F.ReportRichEdit.Add("K_1_a\t1\tPassed");
  F.StatusBar1.SimpleText = "Validate Completed";
  F.CleanButtonClick(&F.CleanButton);
  EXPECT_EQ(F.StatusBar1.SimpleText, "Validate Completed");

  // After Validate, a benchmark command clears the verdicts, and the status text with them.
  for (const bool All : {false, true}) {
    F.ValidateButtonClick(&F.ValidateButton);
    ASSERT_EQ(F.StatusBar1.SimpleText, "Validate Completed");
    F.AlignCheckEdit.Color = clRed;
    if (All) {
      F.BenchmarkAllButtonClick(&F.BenchmarkAllButton);
    } else {
      F.BenchmarkButtonClick(&F.BenchmarkButton);
    }
    EXPECT_EQ(F.StatusBar1.SimpleText, "") << All;
    EXPECT_EQ(F.AlignCheckEdit.Color, AlignCheckEditColor) << All;
  }
}

// Real platform, real priorities, seen from outside the runner: after Validate All has left the
// command priority at idle, Benchmark All still times at the highest priority the user may
// have. Linux's scheduling policies and nice values, read from /proc.
#ifndef _WIN32
TEST_F(BenchmarkCommandsTest, BenchmarkAllAfterValidateAllTimesAtTheHighestPermittedPriority) {
  WriteDefaultDataFiles();
  TMainForm::RegisterFunction(State->Registry, "InverseDCT_Slow_Pas_1_a", SlowFirstCallKernel);
  TMainForm& F = MakeForm();
  F.FormCreate();
  Platform->WatchRunners = true;
  // Where the kernel's runner last ran, and the command's verdict or score line.
  const auto Last = [&] {
    EXPECT_FALSE(Platform->SeenRunnerPriorities.empty());
    const auto Seen = Platform->SeenRunnerPriorities.empty()
                          ? TTestOSServices::TSeenPriority{-1, 100}
                          : Platform->SeenRunnerPriorities.back();
    Platform->SeenRunnerPriorities.clear();
    return Seen;
  };

  F.ValidateAllButtonClick(&F.ValidateAllButton);
  EXPECT_EQ(Report().back(), "InverseDCT_Slow_Pas_1_a\t" +
                                 std::string(1, AlignmentDigit(SlowFirstCallKernel)) + "\tPassed");
  EXPECT_EQ(Last().Policy, SCHED_IDLE);

  F.BenchmarkAllButtonClick(&F.BenchmarkAllButton);
  ASSERT_EQ(F.ReportRichEdit.Count(), 1);
  EXPECT_EQ(F.ReportRichEdit.Record(0).Kind, TReportKind::Score) << Report().back();
  const auto Timed = Last();
  EXPECT_EQ(Timed.Policy, SCHED_OTHER);

  // What the highest permitted priority is here: nice -5 where raising is allowed, else 0.
  int Permitted = 0;
  std::thread([&] {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -5) == 0) Permitted = -5;
  }).join();
  EXPECT_EQ(Timed.Nice, Permitted);
  // The window's own thread was never lowered.
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);

  // A single Benchmark after Validate All is timed at that priority too, not at idle.
  F.ValidateAllButtonClick(&F.ValidateAllButton);
  ASSERT_EQ(Last().Policy, SCHED_IDLE);
  F.BenchmarkButtonClick(&F.BenchmarkButton);
  const auto Single = Last();
  EXPECT_EQ(Single.Policy, SCHED_OTHER);
  EXPECT_EQ(Single.Nice, Permitted);
}
#endif

TEST_F(BenchmarkCommandsTest, BatchSwitchBRunsBenchmarkAllAndExits) {
  for (const char* Switch : {"/B", "-b"}) {
    WriteDefaultDataFiles();
    RegisterAllKernels();
    // /V is given as well and has to be ignored: the benchmark log is filled and no validation log
    // appears.
    TMainForm& F = MakeForm({Switch, "/V"});
    F.FormCreate();
    // The run happens here and not in FormCreate, so the exit code can be checked only after this
    // call.
    Platform->ProcessPostedMessages();
    EXPECT_EQ(Platform->ExitCodes, std::vector<int>{0}) << Switch;
    EXPECT_EQ(ReadLines(Dir / F.FBenchmarkFileName).size(),
              static_cast<size_t>(BuiltInKernelCount() + 3))
        << Switch;
    EXPECT_FALSE(std::filesystem::exists(Dir / F.FValidationFileName)) << Switch;
    EXPECT_FALSE(std::filesystem::exists(ConfigDir / INIFILENAME)) << Switch;
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace trelvik
