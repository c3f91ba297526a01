#pragma once
// What the Windows platform files share: paths as the wide text the system's calls take, and
// the system's error codes as the errno values the operating-system layer reports everywhere.

#include <string>

namespace trelvik {

// UTF-8 to UTF-16 and back; text that does not convert is replaced, never dropped.
std::wstring WidenUtf8(const std::string& Text);
std::string NarrowToUtf8(const std::wstring& Text);

// The errno value closest to a GetLastError code (EIO for one without a counterpart).
int ErrnoFromWin32(unsigned long Error);

}  // namespace trelvik
