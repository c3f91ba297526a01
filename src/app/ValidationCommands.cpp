// The validation commands: Validate (the current kernel) and Validate All (every kernel, then
// the validation log), with the TMainForm wrappers of the seven tests. Each validation runs on
// a worker at the command priority; the report, the boxes and the trap's message box are
// handled here on the window's thread.

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "app/BatchMode.h"
#include "app/KernelSession.h"
#include "app/MainForm.h"
#include "app/ProgressScope.h"
#include "base/Exceptions.h"
#include "idct/ReferenceKernel.h"
#include "validation/TestData.h"
#include "validation/Validation.h"

namespace trelvik {

bool TMainForm::RunValidation(int No) {
  using TTest = bool (*)(const TValidationContext&);
  static constexpr TTest Tests[] = {trelvik::Validate,  trelvik::Validate1, trelvik::Validate2,
                                    trelvik::Validate3, trelvik::Validate4, trelvik::Validate5,
                                    trelvik::Validate6, trelvik::Validate7};
  const TFunctionEntry* Entry = FState.CurrentFunctionEntry();
  if (Entry == nullptr) throw Exception("No kernel is selected");
  // The kernel is called in a runner of its own; the reference's samples of the data sets are
  // the same for every kernel and computed once.
  TKernelSession& Session = FState.Session;
  Session.UseData(FState.ValidateDataSet, FState.BenchmarkDataSet);
  TValidationContext Context;
  Context.Kernel = FState.IDCTFunction;
  Context.Reference = InverseDCT_Ref_Pas_1_a;
  Context.ValidateData = &*FState.ValidateDataSet;
  Context.BenchmarkData = &*FState.BenchmarkDataSet;
  Context.Random = &FState.ProgramRandom;
  Context.ValidateReference = &Session.ValidateReference();
  Context.BenchmarkReference = &Session.BenchmarkReference();
  // A failing test ends the validation at once, so the one failure can be shown after the
  // worker is done: the box still comes before the verdict, as the user expects.
  FLastFailure = TValidationFailure{};
  Context.Failure = &FLastFailure;
  bool Passed = false;
  const TTest Test = Tests[No];
  // Started here, on the window's thread: a runner ends with the thread that started it.
  const TCommandPriority Priority = FPlatform.OS().CommandPriority();
  const std::unique_ptr<TKernelRunner> Runner = Session.Calls(*Entry, Priority);
  if (FPrepareNext != nullptr) Session.Prepare(*FPrepareNext, Priority);
  Context.Calls = Runner.get();
  FPlatform.RunOnWorker([&] { Passed = Test(Context); });
  ReportRunnerNote(Session.TakeNote(*Runner));
  if (FLastFailure.ValidateNo != 0) {
    if (IsBatchRun(FPlatform.OS().Arguments())) {
      // Unattended: nobody would close a box, so every failure goes to standard error.
      const int Selected = FunctionSelectionRadioGroup.ItemIndex();
      std::string Text = Selected >= 0 ? FunctionSelectionRadioGroup.Item(Selected) + ": " : "";
      Text += ErrorTrapText(FLastFailure.ValidateNo);
      if (!FLastFailure.Reason.empty()) Text += ": " + FLastFailure.Reason;
      FPlatform.Dialogs().ReportToConsole(Text);
    } else {
      // The box says what the kernel did on a second line.
      const std::string Reason = FLastFailure.Reason;
      ErrorTrap(FLastFailure.ValidateNo, ShowErrorDialogCheckBox.Checked,
                [this, &Reason](const std::string& Text, const std::string& BoxCaption) {
                  FPlatform.Dialogs().ShowMessage(Reason.empty() ? Text : Text + "\n" + Reason,
                                                  BoxCaption, TMessageButtons::Ok);
                });
    }
  }
  return Passed;
}

void TMainForm::ReportRunnerNote(const std::string& Note) {
  if (!Note.empty()) FPlatform.Dialogs().ReportToConsole("trelvik-runner " + Note);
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
  std::string PluginFile;
  const char Digit = FState.CurrentAlignmentDigit();
  bool Passed = false;
  TValidationFailure Failure;
  try {
    FunctionName = FunctionSelectionRadioGroup.SelectedItem();
    if (const TFunctionEntry* Entry = FState.CurrentFunctionEntry()) PluginFile = Entry->PluginFile;
    Passed = Validate();
    if (!Passed) Failure = FLastFailure;
  } catch (const ERunnerCancelled&) {
    throw;  // a cancelled kernel gets no line
  } catch (const std::exception& E) {
    // An error of the reference, or an entry that cannot even be named, fails the kernel.
    Passed = false;
    Failure = TValidationFailure{};
    Failure.Reason = E.what();
  } catch (...) {
    Passed = false;
    Failure = TValidationFailure{};
    Failure.Reason = "unknown error";
  }
  TReportRecord Record = TReportRecord::Verdict(std::move(FunctionName), Digit, Passed,
                                                Failure.ValidateNo, std::move(Failure.Reason));
  Record.PluginFile = std::move(PluginFile);
  Record.Source = Failure.Source;
  Record.Block = Failure.Block;
  ReportRichEdit.Add(std::move(Record));
}

void TMainForm::ValidateButtonClick(TObject* /*Sender*/) {
  RequireTestData(true);
  const TRunningCaption Running(ValidateButton, "Validate");
  AddValidationVerdict();
  Repaint();
  StatusBar1.SimpleText = "Validate Completed";
}

void TMainForm::ValidateAllButtonClick(TObject* /*Sender*/) {
  RequireTestData(true);
  const TRunningCaption Running(ValidateAllButton, "Validate All");
  FPlatform.OS().SetCommandPriority(TCommandPriority::Idle);
  TProgressScope Scope(Progress, "Validate All", 0);
  const int Count = FunctionSelectionRadioGroup.Count();
  Progress.Total = Count;
  // Each kernel's runner starts while the one before it is validated.
  FState.Session.DropPrepared();
  struct TPrepareNext {
    const TFunctionEntry*& Next;
    TKernelSession& Session;
    ~TPrepareNext() {
      Next = nullptr;
      Session.DropPrepared();
    }
  } PrepareNext{FPrepareNext, FState.Session};
  for (int I = 0; I < Count; ++I) {
    Progress.Index = I;
    FunctionSelectionRadioGroup.SetItemIndex(I);
    FPrepareNext = I + 1 < Count && I + 1 < static_cast<int>(FunctionArray.size())
                       ? &FunctionArray[static_cast<size_t>(I) + 1]
                       : nullptr;
    Repaint();
    AddValidationVerdict();
    Repaint();
  }
  StatusBar1.SimpleText = "Validate All Completed";
  ValidateAllButton.Caption = "Validate All";
  AppendRunLog(FValidationFileName, "validation");
  AppendRunResults(FValidationFileName, "validation");
}

bool TMainForm::ValidationResultsPresent() {
  for (const std::string& Line : ReportRichEdit.Lines())
    if (Line.find("Passed") != std::string::npos || Line.find("Failed") != std::string::npos)
      return true;
  return false;
}

}  // namespace trelvik
