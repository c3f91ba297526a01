// The report pane's commands.
#include <string>

#include "app/MainUnit.h"
#include "app/ReportLines.h"
#include "app/TextConvert.h"

namespace trelvik {

void TMainForm::ClearAllEditBoxes() {
  for (TEdit* edit : EditBoxes()) edit->Text.clear();
}

void TMainForm::ClearButtonClick(TObject* /*Sender*/) {
  ReportRichEdit.Clear();
}

void TMainForm::CleanResultsRichEdit() {
  if (ReportRichEdit.Count() < 2) return;
  for (int i = 0; i < ReportRichEdit.Count() - 1; ++i) {
    const std::string key = FunctionKey(ReportRichEdit.Get(i));
    int j = i + 1;
    while (j < ReportRichEdit.Count()) {
      if (FunctionKey(ReportRichEdit.Get(j)) == key) {
        ReportRichEdit.Delete(j);
      } else {
        ++j;
      }
    }
  }
}

void TMainForm::SortRichEdit() {
  const int count = ReportRichEdit.Count();
  if (count < 2) return;
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    for (int i = 0; i <= count - 2; ++i) {
      const double score1 = StrToFloat(ScoreField(ReportRichEdit.Get(i)));
      const double score2 = StrToFloat(ScoreField(ReportRichEdit.Get(i + 1)));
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
  if (path) ReportRichEdit.SaveToFile(*path);
}

void TMainForm::PrintSpeedButtonClick(TObject* /*Sender*/) {
  FPlatform.Dialogs().Print(PRINT_TITLE, ReportRichEdit.Lines(), ReportRichEdit.FontName,
                            ReportRichEdit.FontSize, ReportRichEdit.TabStops);
}

}  // namespace trelvik
