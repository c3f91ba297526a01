// The registry as the window sees it: registration, the selection list, the current kernel.
#include "app/MainForm.h"
#include "app/ProgramState.h"

namespace trelvik {

const TFunctionEntry* TProgramState::CurrentFunctionEntry() const {
  if (IDCTFunctionIndex < 0 || IDCTFunctionIndex >= static_cast<int>(FunctionArray.size()))
    return nullptr;
  return &FunctionArray[static_cast<size_t>(IDCTFunctionIndex)];
}

char TProgramState::CurrentAlignmentDigit() const {
  const TFunctionEntry* entry = CurrentFunctionEntry();
  if (entry != nullptr && entry->Digit != 0) return entry->Digit;
  return AlignmentDigit(IDCTFunction);
}

void TMainForm::RegisterFunction(const std::string& FunctionName, TIDCTFunction FunctionPointer) {
  RegisterKernel(FunctionName, FunctionPointer);
}

void TMainForm::FillFunctionSelectionRadioGroup() {
  for (const auto& entry : FunctionArray) FunctionSelectionRadioGroup.AddItem(entry.FunctionName);
  FunctionSelectionRadioGroup.SetItemIndex(0);
}

void TMainForm::FunctionSelectionRadioGroupClick(TObject* /*Sender*/) {
  const int index = FunctionSelectionRadioGroup.ItemIndex();
  if (index < 0 || index >= static_cast<int>(FunctionArray.size())) return;
  FState.IDCTFunction = FunctionArray[static_cast<size_t>(index)].FunctionPointer;
  FState.IDCTFunctionIndex = index;
}

}  // namespace trelvik
