#include "app/Controls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
  const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFOpenError(CannotOpenFileMessage(Path, errno));
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    throw EFOpenError(CannotOpenFileMessage(Path, EISDIR));
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      throw EInOutError("Cannot read file \"" + Path + "\". " + std::strerror(err));
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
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
