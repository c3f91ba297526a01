/*
 * Passes kernel registration on to the registry, lists the registered kernels in registry order,
 * and turns a selected row back into the function pointer that serves as the current kernel.
 */
#include "app/FunctionRegistry.h"

#include "app/MainUnit.h"

namespace trelvik {

TIDCTFunction IDCTFunction = nullptr;

void TMainForm::RegisterFunction(const std::string& FunctionName, TIDCTFunction FunctionPointer) {
  RegisterKernel(FunctionName, FunctionPointer);
}

void TMainForm::FillFunctionSelectionRadioGroup() {
  for (const auto& entry : FunctionArray) FunctionSelectionRadioGroup.AddItem(entry.FunctionName);
  FunctionSelectionRadioGroup.SetItemIndex(0);
}

void TMainForm::FunctionSelectionRadioGroupClick(TObject* /*Sender*/) {
  const int index = FunctionSelectionRadioGroup.ItemIndex();
  // With nothing selected the index is -1 and the current kernel stays as it was.
  if (index < 0 || index >= static_cast<int>(FunctionArray.size())) return;
  IDCTFunction = FunctionArray[static_cast<size_t>(index)].FunctionPointer;
}

}  // namespace trelvik
