#include <windows.h>

#include <string>

#include "base/Win32Text.h"
#include "catalog/PluginSearch.h"

namespace trelvik {
namespace {

// The variable as UTF-8, empty when it is not set: the C runtime's getenv is in the ANSI code
// page.
std::string Variable(const wchar_t* Name) {
  const DWORD Size = GetEnvironmentVariableW(Name, nullptr, 0);
  if (Size == 0) return {};
  std::wstring Value(Size, L'\0');
  const DWORD Length = GetEnvironmentVariableW(Name, Value.data(), Size);
  if (Length == 0 || Length >= Size) return {};
  Value.resize(Length);
  return NarrowToUtf8(Value);
}

}  // namespace

TPluginSearch PluginSearchFromEnvironment(const std::string& ProgramDir) {
  TPluginSearch search;
  search.KernelPath = Variable(L"TRELVIK_KERNEL_PATH");
  search.ProgramDir = ProgramDir;
  // Where the settings file lies: %APPDATA%\Trelvik\kernels (the file system ignores case).
  search.DataHome = Variable(L"APPDATA");
  return search;
}

}  // namespace trelvik
