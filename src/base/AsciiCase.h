#pragma once
// Case folding of the ASCII letters alone. The C library's toupper and tolower follow the
// user's locale (a Turkish locale keeps 'i' and 'I' as they are), but kernel types, settings
// keys and command-line switches are ASCII names that must compare alike everywhere.

namespace trelvik {

constexpr char AsciiUpperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace trelvik
