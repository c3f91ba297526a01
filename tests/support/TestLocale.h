#pragma once
// The locales of the tests: a locale whose case mapping is not ASCII's (Turkish: toupper('i')
// is no 'I'), made beside the tests by tests/CMakeLists.txt when the locale sources are
// installed.

#include <clocale>
#include <cstdlib>
#include <string>

namespace trelvik {

// Sets Category of the C library's locale to Name, installed or made beside the tests; false
// (and the locale unchanged) when there is no such locale.
inline bool SetLocaleOfTheTests(int Category, const char* Name) {
  if (std::setlocale(Category, Name) != nullptr) return true;
#if defined(TRELVIK_TEST_LOCALES) && !defined(_WIN32)
  // LOCPATH for this one call only: glibc's newlocale() leaks its search path while it is set.
  const char* old = std::getenv("LOCPATH");
  const std::string saved = old ? old : "";
  setenv("LOCPATH", TRELVIK_TEST_LOCALES, 1);
  const bool found = std::setlocale(Category, Name) != nullptr;
  if (old) {
    setenv("LOCPATH", saved.c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
  return found;
#else
  return false;
#endif
}

}  // namespace trelvik
