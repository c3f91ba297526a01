#pragma once
// The names of the temporary files WriteFileAtomically writes beside a file, for every
// platform's atomic replacement and its clean-up.

#include <cstddef>
#include <string>
#include <string_view>

namespace trelvik {

// The random part of a temporary file's name: six letters or digits (mkstemp's XXXXXX).
inline constexpr size_t TempRandomLength = 6;

// ".<name>.trelvik-tmp.": the leading dot hides it, the marker keeps it apart from any file a
// user would name.
std::string TempPrefix(const std::string& Name);
// Whether Entry is Prefix and then exactly TempRandomLength letters or digits.
bool IsTempNameOf(std::string_view Entry, const std::string& Prefix);

struct TSplitPath {
  std::string Directory;  // with its trailing separator, or empty for the current directory
  std::string Name;
};
// Path split at its last character of Separators.
TSplitPath SplitPath(const std::string& Path, std::string_view Separators);

}  // namespace trelvik
