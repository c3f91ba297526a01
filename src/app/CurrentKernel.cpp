// The registry as the window sees it: registration, the selection list, the current kernel.
#include "app/MainForm.h"
#include "app/ProgramState.h"

namespace trelvik {

// The index is checked against the registry on each call, so a negative or too large one gives
// nullptr and callers must test the result.
const TFunctionEntry* TProgramState::CurrentFunctionEntry() const {
  if (IDCTFunctionIndex < 0 || IDCTFunctionIndex >= static_cast<int>(Registry.FunctionArray.size()))
    return nullptr;
  return &Registry.FunctionArray[static_cast<size_t>(IDCTFunctionIndex)];
}

char TProgramState::CurrentAlignmentDigit() const {
  const TFunctionEntry* entry = CurrentFunctionEntry();
  // A Digit of zero means the entry has none of its own; the character '0' is not zero and counts
  // as a digit. Otherwise the digit is derived from the current function pointer.
  if (entry != nullptr && entry->Digit != 0) return entry->Digit;
  return AlignmentDigit(IDCTFunction);
}

void TMainForm::RegisterFunction(TFunctionRegistry& Registry, const std::string& FunctionName,
                                 TIDCTFunction FunctionPointer) {
  Registry.RegisterKernel(FunctionName, FunctionPointer);
}

void TMainForm::FillFunctionSelectionRadioGroup() {
  for (const auto& entry : FState.Registry.FunctionArray)
    FunctionSelectionRadioGroup.AddItem(entry.FunctionName);
  // On a fresh list the index moves from -1 to 0, which fires OnClick before this returns. With no
  // kernels it is clamped to -1 and nothing fires.
  FunctionSelectionRadioGroup.SetItemIndex(0);
}

void TMainForm::FunctionSelectionRadioGroupClick(TObject* /*Sender*/) {
  const int index = FunctionSelectionRadioGroup.ItemIndex();
  // An index outside the registry leaves the previous kernel current; pointer and index are
  // otherwise set together.
  if (index < 0 || index >= static_cast<int>(FState.Registry.FunctionArray.size())) return;
  FState.IDCTFunction = FState.Registry.FunctionArray[static_cast<size_t>(index)].FunctionPointer;
  FState.IDCTFunctionIndex = index;
}

}  // namespace trelvik
