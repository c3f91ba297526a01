/*
 * Keeps the selection list and the report pane consistent: index changes are clamped before the
 * event fires, and each report change is made to records and rendered lines alike.
 */
#include "app/Controls.h"

#include <utility>

#include "base/StringList.h"

namespace trelvik {

void TRadioGroup::SetItemIndex(int Value) {
  if (Value < -1) Value = -1;
  // Runs after the lower clamp, so an empty list ends at -1; with 5 items, 7 becomes 4.
  if (Value >= Count()) Value = Count() - 1;
  if (Value == FItemIndex) return;
  // Stored before the event, because the click handler reads ItemIndex().
  FItemIndex = Value;
  // Unchecking every item is no click: only a newly selected item fires the event.
  if (Value >= 0 && OnClick) OnClick();
}

void TRadioGroup::ClearItems() {
  FItems.clear();
  FItemIndex = -1;
}

void TReportRichEdit::Clear() {
  FRecords.clear();
  FLines.clear();
}

void TReportRichEdit::Add(TReportRecord Record) {
  // Rendered first, since the move below empties Record.
  FLines.push_back(Record.Render());
  FRecords.push_back(std::move(Record));
}

void TReportRichEdit::Delete(int Index) {
  const auto At = static_cast<size_t>(Index);
  FRecords.erase(FRecords.begin() + static_cast<std::ptrdiff_t>(At));
  FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(At));
}

void TReportRichEdit::Exchange(int Index1, int Index2) {
  const auto I = static_cast<size_t>(Index1), J = static_cast<size_t>(Index2);
  std::swap(FRecords.at(I), FRecords.at(J));
  std::swap(FLines.at(I), FLines.at(J));
}

void TReportRichEdit::SaveToFile(const std::string& Path) const {
  TStringList list;
  list.Lines = FLines;
  list.SaveToFile(Path);
}

}  // namespace trelvik
