/*
 * Sets up the window's controls as plain state and supplies small helpers: the list of edit boxes,
 * the repaint request and the text form of a kernel's entry address. The constructor only fills in
 * controls and keeps references to the platform and the program state; settings and test data wait
 * for FormCreate.
 */
#include "app/MainForm.h"

#include <cstdint>
#include <cstdio>

#include "benchmark/TimingHarness.h"

namespace trelvik {

TMainForm::TMainForm(TPlatform& Platform, TProgramState& State)
    : FPlatform(Platform), FState(State) {
  Caption = PROGRAM_CAPTION;
  SaveAsSpeedButton.Hint = "Save Results";
  PrintSpeedButton.Hint = "Print Results";
  ValidateButton.Caption = "Validate";
  BenchmarkButton.Caption = "Benchmark";
  BenchmarkButton.Hint = SCOREMEANING;
  ShowErrorDialogCheckBox.Caption = "ShowErrorDialogCheckBox";
  AlignCheckEdit.ReadOnly = true;
  AlignCheckEdit.Color = AlignCheckEditColor;
  AlignCheckButton.Caption = "Align Check";
  ResultEdit.Visible = false;
  FunctionSelectionRadioGroup.Caption = "Function Selection";
  // The handler captures this, which stays valid because the form can be neither copied nor moved.
  FunctionSelectionRadioGroup.OnClick = [this] {
    FunctionSelectionRadioGroupClick(&FunctionSelectionRadioGroup);
  };
  BitBtn1.Caption = "BitBtn1";
  BitBtn1.Visible = false;
  ClearButton.Caption = "Clear";
  CleanButton.Caption = "Clean";
  ValidateAllButton.Caption = "Validate All";
  BenchmarkAllButton.Caption = "Benchmark All";
  BenchmarkAllButton.Hint = SCOREMEANING;
  MaxSpreadBenchPercentageEdit.ReadOnly = true;
  AlignSpreadBench1Edit.ReadOnly = true;
  AlignSpreadBench2Edit.ReadOnly = true;
  BenchTestButton.Caption = "Bench Test";
  BenchTestButton.Hint = SCOREMEANING;
  CloseBitBtn.Caption = "&Close";
}

TMainForm::~TMainForm() = default;

std::vector<TEdit*> TMainForm::EditBoxes() {
  return {&AlignCheckEdit,
          &ResultEdit,
          &SpreadBench1Edit,
          &SpreadBench2Edit,
          &FunctionNameEdit,
          &MaxSpreadBenchPercentageEdit,
          &AlignSpreadBench1Edit,
          &AlignSpreadBench2Edit,
          &AlignMaxSpreadBenchPercentageEdit,
          &AlignFunctionName1Edit,
          &AlignFunctionName2Edit};
}

void TMainForm::Repaint() {
  FPlatform.Window().RepaintWindow();
}

void TMainForm::AboutSpeedButtonClick(TObject* /*Sender*/) {
  FPlatform.Dialogs().ShowAboutBox();
}

std::string FunctionAddressHex(TIDCTFunction Function) {
  const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Function));
  // Eight digits and the terminating null.
  char text[9];
  std::snprintf(text, sizeof text, "%08X", address);
  return text;
}

char AlignmentDigit(TIDCTFunction Function) {
  // Index 7 is the last of the eight padded digits, so it is the address modulo 16: an entry at
  // 0x00401A3C gives "00401A3C" and the digit 'C'.
  return FunctionAddressHex(Function)[7];
}

}  // namespace trelvik
