#include "app/Controls.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "base/AtomicFile.h"
#include "base/Exceptions.h"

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

void TStringList::LoadFromFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw EFOpenError(CannotOpenFileMessage(Path, errno));
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EInOutError("Cannot read file \"" + Path + "\".");
  std::vector<std::string> lines;
  size_t start = 0;
  const size_t n = content.size();
  for (size_t i = 0; i < n; ++i) {
    if (content[i] == '\r' || content[i] == '\n') {
      lines.push_back(content.substr(start, i - start));
      if (content[i] == '\r' && i + 1 < n && content[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < n) lines.push_back(content.substr(start));
  Lines = std::move(lines);
}

std::string TStringList::Text() const {
  std::string text;
  for (const auto& line : Lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void TStringList::SaveToFile(const std::string& Path) const {
  WriteFileAtomically(Path, Text());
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
