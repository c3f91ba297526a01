// The report pane's commands.
#include <string>

#include "app/CommandLine.h"
#include "app/MainForm.h"
#include "base/TextConvert.h"

namespace trelvik {

void TMainForm::ClearAllEditBoxes() {
  for (TEdit* edit : EditBoxes()) edit->Text.clear();
}

void TMainForm::ClearButtonClick(TObject* /*Sender*/) {
  ClearReport();
}

void TMainForm::ClearReport() {
  ReportRichEdit.Clear();
  ShowNoSpread();
  ShowNoAlignmentSpread();
  AlignCheckEdit.Text.clear();
  // Clearing the text leaves the colour alone, so the box is set back to the colour the
  // constructor gave it.
  AlignCheckEdit.Color = AlignCheckEditColor;
  StatusBar1.SimpleText.clear();
  StatusBar1.SummaryText.clear();
}

void TMainForm::CommandCancelled() {
  StatusBar1.SimpleText = "Cancelled";
  StatusBar1.SummaryText.clear();
}

void TMainForm::StartRunTally() {
  FRunRecords.clear();
  FFirstFailureText.clear();
}

void TMainForm::ShowFailureInStatusBar(const std::string& Text) {
  // With the check box on, or in a batch run, the text is dropped here and does not count as the
  // run's first failure either.
  if (ShowErrorDialogCheckBox.Checked || IsBatchRun(FPlatform.OS().Arguments())) return;
  StatusBar1.SummaryText = Text;
  // SummaryText follows the latest failure, while this keeps the first until StartRunTally empties
  // it.
  if (FFirstFailureText.empty()) FFirstFailureText = Text;
}

// One verdict, passed or failed, is enough to keep the status text. Only SimpleText is cleared;
// SummaryText stays.
void TMainForm::ForgetStaleStatus() {
  for (const TReportRecord& Record : ReportRichEdit.Records())
    if (Record.Kind == TReportKind::Verdict) return;
  // "Validate (All) Completed" would describe verdicts the report no longer holds.
  StatusBar1.SimpleText.clear();
}

// Keeps the first line of each key and deletes the later ones, whatever their kind, so a score
// goes when a verdict of the same function stands above it. Text lines without a tab share the
// empty key, so just the first of them survives.
void TMainForm::CleanResultsRichEdit() {
  if (ReportRichEdit.Count() < 2) return;
  for (int i = 0; i < ReportRichEdit.Count() - 1; ++i) {
    const std::string key = ReportRichEdit.Record(i).Key();
    int j = i + 1;
    while (j < ReportRichEdit.Count()) {
      if (ReportRichEdit.Record(j).Key() == key) {
        // The next line moves up into j, so j must not advance here. With keys A, B, A, A the
        // third line is deleted, the fourth takes its place and is deleted in turn, leaving A, B.
        ReportRichEdit.Delete(j);
      } else {
        ++j;
      }
    }
  }
}

namespace {

// The number a line sorts by: the score of a score line, 9999 for a benchmark failure; any
// other line's last field as text, which for a verdict (and a digit "A".."F") does not convert.
double SortNumber(const TReportRecord& Record) {
  switch (Record.Kind) {
    case TReportKind::Score:
    case TReportKind::BenchmarkFailure:
      return Record.SortValue();
    case TReportKind::Verdict:
      return StrToFloat(Record.Passed ? "Passed" : "Failed");
    case TReportKind::AlignCheck:
      // A digit "0".."9" sorts by its value, so it lands among the scores as a small number.
      return StrToFloat(std::string(1, Record.Digit));
    case TReportKind::Text:
      break;
  }
  const size_t tab = Record.Line.rfind('\t');
  return StrToFloat(tab == std::string::npos ? Record.Line : Record.Line.substr(tab + 1));
}

}  // namespace

// Passes repeat until one makes no exchange: 812, 640, 9999 becomes 640, 812, 9999 in the first
// pass and the second ends the loop. A conversion error leaves the exchanges made so far in place.
void TMainForm::SortRichEdit() {
  const int count = ReportRichEdit.Count();
  if (count < 2) return;
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    for (int i = 0; i <= count - 2; ++i) {
      const double score1 = SortNumber(ReportRichEdit.Record(i));
      const double score2 = SortNumber(ReportRichEdit.Record(i + 1));
      // Must stay a strict comparison: it keeps equal scores in their order, and exchanging equals
      // would never let the loop end.
      if (score2 < score1) {
        ReportRichEdit.Exchange(i, i + 1);
        exchanged = true;
      }
    }
  }
}

void TMainForm::SaveButtonClick(TObject* /*Sender*/) {
  TSaveDialogOptions options;
  options.Filter = "Text files (*.txt)|*.TXT";
  options.InitialDir = FPlatform.OS().ProgramDirectory();
  options.FileName = FResultsFileName;
  const std::optional<std::string> path = FPlatform.Dialogs().SaveDialog(options);
  // No path means the dialog gave no file to write, and the report is left unsaved.
  if (path) ReportRichEdit.SaveToFile(*path);
}

void TMainForm::PrintSpeedButtonClick(TObject* /*Sender*/) {
  FPlatform.Dialogs().Print(PRINT_TITLE, ReportRichEdit.Lines(), ReportRichEdit.FontName,
                            ReportRichEdit.FontSize, ReportRichEdit.TabStops);
}

}  // namespace trelvik
