// The validation commands: Validate (the current kernel) and Validate All (every kernel, then
// the validation log), with the TMainForm wrappers of the seven tests. Each validation runs on
// a worker at the command priority; the report, the boxes and the trap's message box are
// handled here on the window's thread.

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/BatchMode.h"
#include "app/KernelSession.h"
#include "app/MainForm.h"
#include "app/ProgressScope.h"
#include "app/RunSummary.h"
#include "base/AtomicFile.h"
#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "catalog/KernelCommand.h"
#include "idct/ReferenceKernel.h"
#include "validation/TestData.h"
#include "validation/Validation.h"

namespace trelvik {
namespace {

// The findings of a failed test: where it failed, what differed and the command that shows it.
// BlockFile is where the test's own block was written, empty when it was not; the data files
// and trelvik-kernel lie in ProgramDir.
TFailureRecord Findings(const TValidationFailure& F, const TFunctionEntry& Kernel,
                        const std::string& ProgramDir, const std::string& BlockFile) {
  TFailureRecord R;
  R.Test = F.ValidateNo;
  std::string File;
  if (F.Source != TBlockSource::Own) {
    R.DataFile =
        F.Source == TBlockSource::ValidateData ? VALIDATEDATAFILENAME : BENCHMARKDATAFILENAME;
    R.Set = static_cast<int64_t>(F.Block);
    File = PathInDirectory(ProgramDir, *R.DataFile);
  } else if (!BlockFile.empty()) {
    R.Block = BlockFile;
    File = BlockFile;
  }
  if (F.Row >= 0) {
    R.Row = F.Row;
    R.Column = F.Column;
    R.Got = F.Got;
    R.Expected = F.Expected;
  }
  if (!F.Input.empty()) R.Input = F.Input;
  if (!File.empty())
    R.Command = KernelCompareCommand(ProgramDir, Kernel.FunctionName, Kernel.PluginFile, File,
                                     R.Set.value_or(0));
  return R;
}

// The lines that follow the error box's text, one per finding.
std::vector<std::string> FindingLines(const TFailureRecord& R) {
  const std::string Where = R.DataFile ? "data set " + std::to_string(*R.Set) + " of " + *R.DataFile
                            : R.Test == 1 ? "the fixed block of test 1"
                                          : "the random block of test " + std::to_string(R.Test);
  std::vector<std::string> Lines;
  if (R.Input && R.Row)
    Lines.push_back("changed input: " + *R.Input + " at row " + std::to_string(*R.Row) +
                    ", column " + std::to_string(*R.Column) + " of " + Where + ": " +
                    std::to_string(*R.Got) + " after the call, " + std::to_string(*R.Expected) +
                    " before");
  else if (R.Row)
    Lines.push_back("first differing sample: row " + std::to_string(*R.Row) + ", column " +
                    std::to_string(*R.Column) + " of " + Where + ": the kernel's " +
                    std::to_string(*R.Got) + ", the reference's " + std::to_string(*R.Expected));
  else
    Lines.push_back("failed call on " + Where);
  if (R.Block) Lines.push_back("block written to " + *R.Block);
  if (R.Command) Lines.push_back("shown by: " + *R.Command);
  return Lines;
}

}  // namespace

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
  // After the start: the runner gets ready while the first command's reference is computed.
  Context.ValidateReference = &Session.ValidateReference();
  Context.BenchmarkReference = &Session.BenchmarkReference();
  Context.Calls = Runner.get();
  FPlatform.RunOnWorker([&] { Passed = Test(Context); });
  ReportRunnerNote(Session.TakeNote(*Runner));
  FLastConfinement = ConfinementOf(*Runner);
  FLastFindings.reset();
  std::vector<std::string> Lines;
  if (FLastFailure.ValidateNo != 0) {
    // A block of the test's own is in no data file: it is written beside the logs, replaced
    // each time, so that the command can show it again.
    std::string BlockFile;
    if (FLastFailure.OwnBlock) {
      const std::string Path = Entry->FunctionName + ".failing-block.txt";
      try {
        WriteFileAtomically(Path, FormatTestData({*FLastFailure.OwnBlock}));
        BlockFile = Path;
      } catch (const std::exception& E) {
        Lines.push_back(std::string("block not written: ") + E.what());
      }
    }
    FLastFindings = Findings(FLastFailure, *Entry, FPlatform.OS().ProgramDirectory(), BlockFile);
    const std::vector<std::string> More = FindingLines(*FLastFindings);
    Lines.insert(Lines.begin(), More.begin(), More.end());
  }
  if (FLastFailure.ValidateNo != 0) {
    if (IsBatchRun(FPlatform.OS().Arguments())) {
      // Unattended: nobody would close a box, so every failure goes to standard error.
      const int Selected = FunctionSelectionRadioGroup.ItemIndex();
      std::string Text = Selected >= 0 ? FunctionSelectionRadioGroup.Item(Selected) + ": " : "";
      Text += ErrorTrapText(FLastFailure.ValidateNo);
      if (!FLastFailure.Reason.empty()) Text += ": " + FLastFailure.Reason;
      for (const std::string& Line : Lines) Text += "\n  " + Line;
      FPlatform.Dialogs().ReportToConsole(Text);
    } else {
      // Under the test's text: what the kernel did, the kernel's name and the findings.
      std::string More = FLastFailure.Reason.empty() ? "" : "\n" + FLastFailure.Reason;
      More += "\nkernel: " + Entry->FunctionName;
      for (const std::string& Line : Lines) More += "\n" + Line;
      ErrorTrap(FLastFailure.ValidateNo, ShowErrorDialogCheckBox.Checked,
                [this, &More](const std::string& Text, const std::string& BoxCaption) {
                  FPlatform.Dialogs().ShowMessage(Text + More, BoxCaption, TMessageButtons::Ok);
                });
      // Without the box the reason still shows somewhere.
      std::string Text = Entry->FunctionName + ": " + ErrorTrapText(FLastFailure.ValidateNo);
      if (!FLastFailure.Reason.empty()) Text += ": " + FLastFailure.Reason;
      ShowFailureInStatusBar(Text);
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
  std::optional<TFailureRecord> Found;
  try {
    FunctionName = FunctionSelectionRadioGroup.SelectedItem();
    if (const TFunctionEntry* Entry = FState.CurrentFunctionEntry()) PluginFile = Entry->PluginFile;
    FLastConfinement.reset();
    Passed = Validate();
    if (!Passed) {
      Failure = FLastFailure;
      Found = FLastFindings;
    }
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
  Record.Failure = std::move(Found);
  Record.Confinement = FLastConfinement;
  FRunRecords.push_back(Record);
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
  StartRunTally();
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
    FPrepareNext = I + 1 < Count && I + 1 < static_cast<int>(FState.Registry.FunctionArray.size())
                       ? &FState.Registry.FunctionArray[static_cast<size_t>(I) + 1]
                       : nullptr;
    Repaint();
    AddValidationVerdict();
    Repaint();
  }
  StatusBar1.SimpleText = "Validate All Completed";
  // This run's verdicts, whatever earlier runs left in the report.
  StatusBar1.SummaryText = ValidationSummary(FRunRecords);
  if (!FFirstFailureText.empty()) StatusBar1.SummaryText += "; first failure: " + FFirstFailureText;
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
