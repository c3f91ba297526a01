#include <cstdio>
#include <string>
#include <vector>

#include "base/Win32Text.h"
#include "sysinfo/MachineDescription.h"

// After our headers: <windows.h> defines the platform identifiers that MachineDescription.h
// declares as constants of its own.
#include <windows.h>
#include <winver.h>

namespace trelvik {

// The steps of the Part's version lookup with the system's own version-resource service.
std::string GetModuleVersionHVT(const std::string& ModuleFileName, TVersion& Ver, bool Product) {
  Ver = TVersion{};
  const std::wstring File = WidenUtf8(ModuleFileName);
  DWORD Ignored = 0;
  const DWORD Size = GetFileVersionInfoSizeW(File.c_str(), &Ignored);
  if (Size == 0) return std::string(SNoVersionInfo);
  std::vector<unsigned char> Buffer(Size, 0);
  if (!GetFileVersionInfoW(File.c_str(), 0, Size, Buffer.data()))
    return std::string(SNoVersionInfo);
  void* Block = nullptr;
  UINT Length = 0;
  if (!VerQueryValueW(Buffer.data(), L"\\", &Block, &Length) || Block == nullptr ||
      Length < sizeof(VS_FIXEDFILEINFO))
    return "";
  const auto* Info = static_cast<const VS_FIXEDFILEINFO*>(Block);
  const DWORD MS = Product ? Info->dwProductVersionMS : Info->dwFileVersionMS;
  const DWORD LS = Product ? Info->dwProductVersionLS : Info->dwFileVersionLS;
  Ver.Major = static_cast<int32_t>(MS >> 16);
  Ver.Minor = static_cast<int32_t>(MS & 0xFFFF);
  Ver.Release = static_cast<int32_t>(LS >> 16);
  Ver.Build = static_cast<int32_t>(LS & 0xFFFF);
  char Text[64];
  std::snprintf(Text, sizeof Text, "%d.%d.%d.%d", Ver.Major, Ver.Minor, Ver.Release, Ver.Build);
  return Text;
}

}  // namespace trelvik
