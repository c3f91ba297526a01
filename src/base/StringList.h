#pragma once
// A list of text lines with load and save, as the run logs, the settings file and the data
// files' thinning use it.

#include <string>
#include <vector>

namespace trelvik {

// Loading splits at CR, LF or CR LF; saving ends every line with CR LF and replaces the file
// atomically.
class TStringList {
 public:
  std::vector<std::string> Lines;

  int Count() const { return static_cast<int>(Lines.size()); }
  void Clear() { Lines.clear(); }
  void Add(const std::string& Line) { Lines.push_back(Line); }
  // EFOpenError "Cannot open file ..." when the file cannot be read.
  void LoadFromFile(const std::string& Path);
  void SaveToFile(const std::string& Path) const;
  std::string Text() const;  // every line followed by CR LF
};

}  // namespace trelvik
