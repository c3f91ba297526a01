/*
 * Builds and recognises temporary file names and splits paths, working on the text alone.
 */
#include "base/TemporaryFileNames.h"

namespace trelvik {

std::string TempPrefix(const std::string& Name) {
  return "." + Name + ".trelvik-tmp.";
}

bool IsTempNameOf(std::string_view Entry, const std::string& Prefix) {
  // The exact length is required, so a longer name that merely starts with Prefix does not match.
  if (Entry.size() != Prefix.size() + TempRandomLength || Entry.substr(0, Prefix.size()) != Prefix)
    return false;
  for (char C : Entry.substr(Prefix.size()))
    if (!((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9'))) return false;
  return true;
}

TSplitPath SplitPath(const std::string& Path, std::string_view Separators) {
  const size_t Slash = Path.find_last_of(Separators);
  if (Slash == std::string::npos) return {std::string(), Path};
  // The separator stays with the directory: "/a/b" gives "/a/" and "b".
  return {Path.substr(0, Slash + 1), Path.substr(Slash + 1)};
}

}  // namespace trelvik
