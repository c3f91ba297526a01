// The timing of one kernel (BenchmarkIDCT over the pure harness) and the benchmark commands:
// Benchmark, Benchmark All (outer and inner runs), Bench Test, the repeat-spread check and
// Clean. The timing runs on a worker at the command priority; the window's state is changed on
// this thread only.

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "app/BatchMode.h"
#include "app/BenchmarkCommands.h"
#include "app/KernelSession.h"
#include "app/MainForm.h"
#include "app/ProgressScope.h"
#include "app/RunSummary.h"
#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/Exceptions.h"
#include "base/TextConvert.h"
#include "benchmark/TimingHarness.h"
#include "catalog/KernelCommand.h"
#include "results/ResultsFile.h"
#include "sysinfo/MachineDescription.h"
#include "validation/TestData.h"
#include "validation/Validation.h"

namespace trelvik {
namespace {
// The first line of a benchmark failure's report, as "Function failed in Validate<n>" is a
// validation's.
constexpr const char* BENCHMARKFAILEDTEXT = "Benchmark failed";

// The timed call the checks found wrong, written beside the logs as a validation's own block
// is (replaced each time), and the command that runs the kernel on it.
std::vector<std::string> TimingFailureLines(const TFunctionEntry& Entry, const TTestData& Block,
                                            const std::string& ProgramDir) {
  const std::string Path = Entry.FunctionName + ".failing-block.txt";
  try {
    WriteFileAtomically(Path, FormatTestData({Block}));
  } catch (const std::exception& E) {
    return {std::string("block not written: ") + E.what()};
  }
  return {"block written to " + Path,
          "shown by: " +
              KernelCompareCommand(ProgramDir, Entry.FunctionName, Entry.PluginFile, Path, 0)};
}
}  // namespace

double TMainForm::SubBenchmark1() {
  // A clock measurement still running would share the machine with the timed kernel.
  WaitForProcessorClockMeasurement();
  if (NoOfTicksArray.size() < NOOFRERUNS) NoOfTicksArray.resize(NOOFRERUNS);
  const TFunctionEntry* Entry = FState.CurrentFunctionEntry();
  if (Entry == nullptr) throw Exception("No kernel is selected");
  // Timed in a runner of its own, started and ended on the worker.
  TKernelSession& Session = FState.Session;
  Session.UseData(FState.ValidateDataSet, FState.BenchmarkDataSet);
  TKernelTiming Timing;
  FPlatform.RunOnWorker(
      [&] { Timing = Session.Time(*Entry, FPlatform.OS().CommandPriority(), FPlatform.OS()); });
  ReportRunnerNote(Timing.Note);
  FLastConfinement = Timing.Confinement;
  if (!Timing.Reason.empty()) {
    if (Timing.FailingBlock)
      FTimingFailureLines =
          TimingFailureLines(*Entry, *Timing.FailingBlock, FPlatform.OS().ProgramDirectory());
    throw Exception(Timing.Reason);
  }
  NoOfTicksArray.assign(Timing.Ticks.begin(), Timing.Ticks.end());
  // Each run timed by the program's clock, on inputs varied for it, calls checked afterwards.
  TimingChecks = {true, true, Timing.CheckedCalls};
  const double Score = ScoreFromTicks(NoOfTicksArray, Frequency);
  // With no data no call was made, so there is no sample to show.
  ResultEdit.Text =
      FState.BenchmarkDataSet.empty() ? std::string() : std::to_string(Timing.Sample1);
  return Score;
}

void TMainForm::BenchmarkIDCT() {
  std::string FunctionName;
  std::string PluginFile;
  const char Digit = FState.CurrentAlignmentDigit();
  TReportRecord Record;
  FLastConfinement.reset();
  FTimingFailureLines.clear();
  try {
    // Raises when nothing is selected, which fails the kernel's line.
    FunctionName = FunctionSelectionRadioGroup.SelectedItem();
    if (const TFunctionEntry* Entry = FState.CurrentFunctionEntry()) PluginFile = Entry->PluginFile;
    Repaint();
    const double Score = SubBenchmark1();
    std::array<int64_t, 2> Ticks{};
    for (size_t I = 0; I < Ticks.size() && I < NoOfTicksArray.size(); ++I)
      Ticks[I] = NoOfTicksArray[I];
    Record = TReportRecord::ScoreLine(FunctionName, Digit, Score, Ticks);
    // One timed run: every benchmark data set, MAXNOOFRUNSSUB1 times.
    const double BlocksPerRun =
        static_cast<double>(MAXNOOFRUNSSUB1) * static_cast<double>(FState.BenchmarkDataSet.size());
    if (BlocksPerRun > 0)
      Record.NsPerBlock =
          NsPerBlock(std::min(Ticks[0], Ticks[1]), MonotonicFrequency, BlocksPerRun);
    Record.TimingChecks = TimingChecks;
  } catch (const ERunnerCancelled&) {
    throw;  // a cancelled kernel gets no line
  } catch (const std::exception& E) {
    Record = TReportRecord::BenchmarkFailure(FunctionName, E.what(), Digit);
  } catch (...) {
    Record = TReportRecord::BenchmarkFailure(FunctionName, "unknown error", Digit);
  }
  Record.PluginFile = std::move(PluginFile);
  Record.Confinement = FLastConfinement;
  if (Record.Kind == TReportKind::BenchmarkFailure) ReportBenchmarkFailure(Record);
  const bool Scored = Record.Kind == TReportKind::Score;
  FRunRecords.push_back(Record);
  ReportRichEdit.Add(std::move(Record));
  if (Scored) Repaint();
}

void TMainForm::ReportBenchmarkFailure(const TReportRecord& Record) {
  // The line shows only "Failed 9999": the reason goes where a validation's failure goes.
  const std::string Reason = Record.Reason.empty() ? "failed" : Record.Reason;
  if (IsBatchRun(FPlatform.OS().Arguments())) {
    std::string Text = Record.FunctionName.empty() ? "" : Record.FunctionName + ": ";
    Text += BENCHMARKFAILEDTEXT + (": " + Reason);
    for (const std::string& Line : FTimingFailureLines) Text += "\n  " + Line;
    FPlatform.Dialogs().ReportToConsole(Text);
  } else if (ShowErrorDialogCheckBox.Checked) {
    std::string Text = std::string(BENCHMARKFAILEDTEXT) + "\n" + Reason;
    if (!Record.FunctionName.empty()) Text += "\nkernel: " + Record.FunctionName;
    for (const std::string& Line : FTimingFailureLines) Text += "\n" + Line;
    FPlatform.Dialogs().ShowMessage(Text, ERRORTRAPCAPTION, TMessageButtons::Ok);
  } else {
    std::string Text = Record.FunctionName.empty() ? "" : Record.FunctionName + ": ";
    ShowFailureInStatusBar(Text + BENCHMARKFAILEDTEXT + ": " + Reason);
  }
}

void TMainForm::BenchmarkButtonClick(TObject* /*Sender*/) {
  RequireTestData(false);
  const TRunningCaption Running(BenchmarkButton, "Benchmark");
  // Timed as Benchmark All times, whatever priority an earlier command left.
  FPlatform.OS().SetCommandPriority(TCommandPriority::Highest);
  if (ValidationResultsPresent()) ClearReport();
  ForgetStaleStatus();
  BenchmarkIDCT();
  if (ReportRichEdit.Count() > 1) SortRichEdit();
  BenchmarkTest();
  AlignmentTest();
}

void TMainForm::BenchmarkAllButtonClick(TObject* Sender) {
  const bool Inner = Sender == nullptr;
  RequireTestData(false);
  const TRunningCaption Running(BenchmarkAllButton, "Benchmark All");
  if (!Inner) FPlatform.OS().SetCommandPriority(TCommandPriority::Highest);
  TProgressScope Scope(Progress, "Benchmark All", 0);
  if (!Inner) StartRunTally();
  // Bench Test cleared the verdicts before its first run; an inner run keeps every earlier
  // run's lines, failure lines included.
  if (!Inner && ValidationResultsPresent()) ClearReport();
  ForgetStaleStatus();
  Repaint();
  const int Count = FunctionSelectionRadioGroup.Count();
  Progress.Total = Count;
  for (int I = 0; I < Count; ++I) {
    Progress.Index = I;
    FunctionSelectionRadioGroup.SetItemIndex(I);
    BenchmarkIDCT();
    BenchmarkTest();
    AlignmentTest();
    if (ReportRichEdit.Count() > 1) SortRichEdit();
    ReportRichEdit.MoveCaretToStartAndScroll();
  }
  BenchmarkAllButton.Caption = "Benchmark All";
  if (!Inner) {
    // This run's scores, whatever earlier runs left in the report.
    StatusBar1.SummaryText = BenchmarkSummary(FRunRecords);
    if (!FFirstFailureText.empty())
      StatusBar1.SummaryText += "; first failure: " + FFirstFailureText;
    AppendRunLog(FBenchmarkFileName, "benchmark");
    AppendRunResults(FBenchmarkFileName, "benchmark");
  }
}

void TMainForm::BenchTestButtonClick(TObject* /*Sender*/) {
  RequireTestData(false);
  const TRunningCaption Running(BenchTestButton, "Bench Test");
  FPlatform.OS().SetCommandPriority(TCommandPriority::Highest);
  TProgressScope Scope(Progress, "Bench Test", BENCHTESTNOOFRUNS);
  StartRunTally();
  if (ValidationResultsPresent()) ClearReport();
  Repaint();
  for (int Run = 1; Run <= BENCHTESTNOOFRUNS; ++Run) {
    Progress.Run = Run;
    BenchmarkAllButtonClick(nullptr);
  }
  StatusBar1.SummaryText = BenchmarkSummary(FRunRecords);
  // No log, but the runs are kept beside the benchmark log's place as every run is.
  AppendRunResults(FBenchmarkFileName, "benchtest");
}

void TMainForm::ShowNoSpread() {
  SpreadBench1Edit.Text.clear();
  SpreadBench2Edit.Text.clear();
  FunctionNameEdit.Text.clear();
  MaxSpreadBenchPercentageEdit.Text.clear();
  MaxSpreadBenchPercentageEdit.Color = clInfoBk;
}

void TMainForm::BenchmarkTest() {
  // The boxes always describe the report as it is: with no pair of scores they are empty.
  ShowNoSpread();
  const std::vector<TReportRecord>& Records = ReportRichEdit.Records();
  double MaxSpread = 0;
  // Only score lines pair: a verdict, a failure line or an alignment digit is no score.
  for (size_t I = 0; I + 1 < Records.size(); ++I) {
    const TReportRecord& S1 = Records[I];
    if (S1.Kind != TReportKind::Score) continue;
    for (size_t J = I + 1; J < Records.size(); ++J) {
      const TReportRecord& S2 = Records[J];
      if (S2.Kind != TReportKind::Score || S2.FunctionName != S1.FunctionName) continue;
      const double Bench1 = S1.Score, Bench2 = S2.Score;
      const double DeltaBench = std::fabs(Bench1 - Bench2);
      const double AverageBench = (Bench1 + Bench2) / 2;
      // Equal scores agree, whatever their value (0 and 0 included).
      const double Spread = DeltaBench == 0 ? 0.0 : 100 * DeltaBench / AverageBench;
      if (Spread >= MaxSpread) {
        SpreadBench1Edit.Text = FormatFixed(Bench1, 0);
        SpreadBench2Edit.Text = FormatFixed(Bench2, 0);
        MaxSpread = Spread;
        MaxSpreadBenchPercentageEdit.Text = FormatFixed(MaxSpread, 1);
        FunctionNameEdit.Text = S1.FunctionName;
        MaxSpreadBenchPercentageEdit.Color = clGreen;
        if (MaxSpread > 1.0) MaxSpreadBenchPercentageEdit.Color = clYellow;
        if (MaxSpread > 3.0) MaxSpreadBenchPercentageEdit.Color = clRed;
        Repaint();
      }
    }
  }
}

void TMainForm::CleanButtonClick(TObject* /*Sender*/) {
  CleanResultsRichEdit();
  BenchmarkTest();
  AlignmentTest();
  // Clean may have taken the Align Check lines away that the box spoke of.
  bool AlignLines = false;
  for (const TReportRecord& Record : ReportRichEdit.Records())
    AlignLines = AlignLines || Record.Kind == TReportKind::AlignCheck;
  if (!AlignLines) {
    AlignCheckEdit.Text.clear();
    AlignCheckEdit.Color = AlignCheckEditColor;
  }
  ForgetStaleStatus();
}

}  // namespace trelvik
