// The validation commands: Validate (the current kernel) and Validate All (every kernel, then
// the validation log), with the TMainForm wrappers of the seven tests. Each validation runs on
// a worker at the command priority; the report, the boxes and the trap's message box are
// handled here on the window's thread.

#include <optional>

#include "app/DataSets.h"
#include "app/MainUnit.h"
#include "app/ProgressScope.h"
#include "idct/IDCTREFUnit.h"
#include "validation/TestData.h"
#include "validation/Validation.h"

namespace trelvik {

bool TMainForm::RunValidation(int No) {
  using TTest = bool (*)(const TValidationContext&);
  static constexpr TTest Tests[] = {trelvik::Validate,  trelvik::Validate1, trelvik::Validate2,
                                    trelvik::Validate3, trelvik::Validate4, trelvik::Validate5,
                                    trelvik::Validate6, trelvik::Validate7};
  TValidationContext Context;
  Context.Kernel = IDCTFunction;
  Context.Reference = InverseDCT_Ref_Pas_1_a;
  Context.ValidateData = &ValidateDataSet;
  Context.BenchmarkData = &BenchmarkDataSet;
  Context.Random = &ProgramRandom;
  // A failing test ends the validation at once, so the one trapped number can be shown after
  // the worker is done: the box still comes before the verdict, as the user expects.
  std::optional<int> Trapped;
  Context.ErrorTrap = [&Trapped](int ValidateNo) { Trapped = ValidateNo; };
  bool Passed = false;
  const TTest Test = Tests[No];
  FPlatform.RunOnWorker([&] { Passed = Test(Context); });
  if (Trapped) {
    ErrorTrap(*Trapped, ShowErrorDialogCheckBox.Checked,
              [this](const std::string& Text, const std::string& BoxCaption) {
                FPlatform.Dialogs().ShowMessage(Text, BoxCaption, TMessageButtons::Ok);
              });
  }
  return Passed;
}

bool TMainForm::Validate() {
  return RunValidation(0);
}
bool TMainForm::Validate1() {
  return RunValidation(1);
}
bool TMainForm::Validate2() {
  return RunValidation(2);
}
bool TMainForm::Validate3() {
  return RunValidation(3);
}
bool TMainForm::Validate4() {
  return RunValidation(4);
}
bool TMainForm::Validate5() {
  return RunValidation(5);
}
bool TMainForm::Validate6() {
  return RunValidation(6);
}
bool TMainForm::Validate7() {
  return RunValidation(7);
}

void TMainForm::AddValidationVerdict() {
  std::string FunctionName;
  const char Digit = AlignmentDigit(IDCTFunction);
  bool Passed = false;
  try {
    FunctionName = FunctionSelectionRadioGroup.SelectedItem();
    Passed = Validate();
  } catch (...) {
    // An error of the reference, or an entry that cannot even be named, fails the kernel.
    Passed = false;
  }
  ReportRichEdit.Add(FunctionName + '\t' + Digit + '\t' + (Passed ? "Passed" : "Failed"));
}

void TMainForm::ValidateButtonClick(TObject* /*Sender*/) {
  ValidateButton.Caption = "Running";
  AddValidationVerdict();
  Repaint();
  StatusBar1.SimpleText = "Validate Completed";
  ValidateButton.Caption = "Validate";
}

void TMainForm::ValidateAllButtonClick(TObject* /*Sender*/) {
  ValidateAllButton.Caption = "Running";
  FPlatform.OS().SetCommandPriority(TCommandPriority::Idle);
  TProgressScope Scope(Progress, "Validate All", 0);
  const int Count = FunctionSelectionRadioGroup.Count();
  Progress.Total = Count;
  for (int I = 0; I < Count; ++I) {
    Progress.Index = I;
    FunctionSelectionRadioGroup.SetItemIndex(I);
    Repaint();
    AddValidationVerdict();
    Repaint();
  }
  StatusBar1.SimpleText = "Validate All Completed";
  ValidateAllButton.Caption = "Validate All";
  AppendRunLog(FValidationFileName, "validation");
}

bool TMainForm::ValidationResultsPresent() {
  for (const std::string& Line : ReportRichEdit.Lines())
    if (Line.find("Passed") != std::string::npos || Line.find("Failed") != std::string::npos)
      return true;
  return false;
}

}  // namespace trelvik
