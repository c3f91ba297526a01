#include "app/Controls.h"

#include <utility>

#include "base/StringList.h"

namespace trelvik {

void TRadioGroup::SetItemIndex(int Value) {
  if (Value < -1) Value = -1;
  if (Value >= Count()) Value = Count() - 1;
  if (Value == FItemIndex) return;
  FItemIndex = Value;
  // Unchecking every item is no click: only a newly selected item fires the event.
  if (Value >= 0 && OnClick) OnClick();
}

void TRadioGroup::ClearItems() {
  FItems.clear();
  FItemIndex = -1;
}

void TReportRichEdit::Delete(int Index) {
  FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(Index));
}

void TReportRichEdit::Exchange(int Index1, int Index2) {
  std::swap(FLines.at(static_cast<size_t>(Index1)), FLines.at(static_cast<size_t>(Index2)));
}

void TReportRichEdit::SaveToFile(const std::string& Path) const {
  TStringList list;
  list.Lines = FLines;
  list.SaveToFile(Path);
}

}  // namespace trelvik
