// The timing of one kernel (BenchmarkIDCT over the pure harness) and the benchmark commands:
// Benchmark, Benchmark All (outer and inner runs), Bench Test, the repeat-spread check and
// Clean. The timing runs on a worker at the command priority; the window's state is changed on
// this thread only.

#include <cmath>
#include <span>

#include "app/BenchmarkCommands.h"
#include "app/DataSets.h"
#include "app/MainUnit.h"
#include "app/ProgressScope.h"
#include "app/ReportLines.h"
#include "app/TextConvert.h"
#include "base/CharPos.h"
#include "base/Exceptions.h"
#include "benchmark/TimingUnit.h"
#include "validation/TestData.h"

namespace trelvik {
namespace {

// The value text of a report line as the spread check reads it: after the last tab, at most
// five characters; one that does not convert counts as 0.
void ReadBench(const std::string& Line, std::string& BenchString, double& Bench) {
  BenchString = ShortScore(Line);
  if (!TryStrToFloat(BenchString, Bench)) Bench = 0;
}

}  // namespace

double TMainForm::SubBenchmark1() {
  if (NoOfTicksArray.size() < NOOFRERUNS) NoOfTicksArray.resize(NOOFRERUNS);
  const TIDCTFunction Kernel = IDCTFunction;
  const int64_t Freq = Frequency;
  // The worker fills its own copies; the window's fields are set here, afterwards.
  std::vector<int64_t> Ticks(NoOfTicksArray);
  TSubBenchmarkResult Result;
  try {
    FPlatform.RunOnWorker([&] {
      Result = trelvik::SubBenchmark1<TTestData>(
          Kernel, std::span<const TTestData>(BenchmarkDataSet), FPlatform.OS(), Freq, Ticks);
    });
  } catch (...) {
    NoOfTicksArray = Ticks;
    throw;
  }
  NoOfTicksArray = Ticks;
  // With no data no call was made, so there is no sample to show.
  ResultEdit.Text = Result.KernelCalled ? std::to_string(Result.Sample1) : std::string();
  return Result.Score;
}

void TMainForm::BenchmarkIDCT() {
  std::string FunctionName;
  try {
    // Raises when nothing is selected, which fails the kernel's line.
    FunctionName = FunctionSelectionRadioGroup.SelectedItem();
    const char Digit = AlignmentDigit(IDCTFunction);
    Repaint();
    const double Score = SubBenchmark1();
    ReportRichEdit.Add(FunctionName + '\t' + Digit + '\t' + FormatFixed(Score, 0));
    Repaint();
  } catch (...) {
    ReportRichEdit.Add(FunctionName + "\tFailed\t9999");
  }
}

void TMainForm::BenchmarkButtonClick(TObject* /*Sender*/) {
  BenchmarkButton.Caption = "Running";
  if (ValidationResultsPresent()) ReportRichEdit.Clear();
  BenchmarkIDCT();
  if (ReportRichEdit.Count() > 1) SortRichEdit();
  BenchmarkTest();
  AlignmentTest();
  BenchmarkButton.Caption = "Benchmark";
}

void TMainForm::BenchmarkAllButtonClick(TObject* Sender) {
  const bool Inner = Sender == nullptr;
  BenchmarkAllButton.Caption = "Running";
  if (!Inner) FPlatform.OS().SetCommandPriority(TCommandPriority::Highest);
  TProgressScope Scope(Progress, "Benchmark All", 0);
  if (ValidationResultsPresent()) ReportRichEdit.Clear();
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
  if (!Inner) AppendRunLog(FBenchmarkFileName, "benchmark");
}

void TMainForm::BenchTestButtonClick(TObject* /*Sender*/) {
  BenchTestButton.Caption = "Running";
  FPlatform.OS().SetCommandPriority(TCommandPriority::Highest);
  TProgressScope Scope(Progress, "Bench Test", BENCHTESTNOOFRUNS);
  Repaint();
  for (int Run = 1; Run <= BENCHTESTNOOFRUNS; ++Run) {
    Progress.Run = Run;
    BenchmarkAllButtonClick(nullptr);
  }
  BenchTestButton.Caption = "Bench Test";
}

void TMainForm::BenchmarkTest() {
  const int Count = ReportRichEdit.Count();
  if (Count < 2) return;
  SpreadBench1Edit.Text.clear();
  SpreadBench2Edit.Text.clear();
  FunctionNameEdit.Text.clear();
  MaxSpreadBenchPercentageEdit.Text.clear();
  MaxSpreadBenchPercentageEdit.Color = clInfoBk;
  double MaxSpread = 0;
  for (int I = 0; I < Count - 1; ++I) {
    const std::string& S1 = ReportRichEdit.Get(I);
    const int Tab1 = CharPos('\t', S1);
    if (Tab1 == 0) continue;  // a line without a tab takes part in no pair
    const std::string FunctionName1 = S1.substr(0, static_cast<size_t>(Tab1 - 1));
    for (int J = I + 1; J < Count; ++J) {
      const std::string& S2 = ReportRichEdit.Get(J);
      const int Tab2 = CharPos('\t', S2);
      if (Tab2 == 0) continue;
      if (S2.compare(0, static_cast<size_t>(Tab2 - 1), FunctionName1) != 0) continue;
      std::string BenchString1, BenchString2;
      double Bench1 = 0, Bench2 = 0;
      ReadBench(S1, BenchString1, Bench1);
      ReadBench(S2, BenchString2, Bench2);
      const double DeltaBench = std::fabs(Bench1 - Bench2);
      const double AverageBench = (Bench1 + Bench2) / 2;
      // Two values that both read 0 have no spread: the check fails as a division 0/0 does.
      if (AverageBench == 0) {
        if (DeltaBench == 0) throw EInvalidOp("Invalid floating point operation");
        throw EZeroDivide("Floating point division by zero");
      }
      const double Spread = 100 * DeltaBench / AverageBench;
      if (Spread >= MaxSpread) {
        SpreadBench1Edit.Text = BenchString1;
        SpreadBench2Edit.Text = BenchString2;
        MaxSpread = Spread;
        MaxSpreadBenchPercentageEdit.Text = FormatFixed(MaxSpread, 1);
        FunctionNameEdit.Text = FunctionName1;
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
}

}  // namespace trelvik
