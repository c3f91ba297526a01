/*
 * Splits a file into lines and joins lines with CR LF, so loading and saving makes the line ends
 * uniform.
 */
#include "base/StringList.h"

#include <utility>

#include "base/AtomicFile.h"
#include "base/FileSystem.h"

namespace trelvik {

void TStringList::LoadFromFile(const std::string& Path) {
  const std::string content = ReadWholeFile(Path);
  std::vector<std::string> lines;
  size_t start = 0;
  const size_t n = content.size();
  for (size_t i = 0; i < n; ++i) {
    if (content[i] == '\r' || content[i] == '\n') {
      lines.push_back(content.substr(start, i - start));
      // CR LF is one break: "a\r\nb" gives two lines, while "a\n\nb" keeps the empty line between.
      if (content[i] == '\r' && i + 1 < n && content[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  // A break at the very end adds no empty line.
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

}  // namespace trelvik
