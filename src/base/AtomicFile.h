#pragma once
// Files the program writes over are replaced atomically, so a failed write never loses the
// old content.

#include <string>

namespace trelvik {

// Writes Content to a temporary file beside Path, flushes it to disk and renames it over
// Path. Raises EFCreateError ("Cannot create file ...") or EInOutError on failure; Path is then
// untouched and the temporary file removed.
void WriteFileAtomically(const std::string& Path, const std::string& Content);

}  // namespace trelvik
