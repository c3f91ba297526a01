// The version record of a program file as this platform keeps it: the ELF note that
// cmake/Version.cmake puts into every program, read from the file's bytes.
#include <cstring>
#include <string>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "sysinfo/MachineDescription.h"
#include "sysinfo/SystemInfoDetail.h"

namespace trelvik {

std::string GetModuleVersionHVT(const std::string& ModuleFileName, TVersion& Ver, bool Product) {
  std::string file;
  try {
    file = ReadWholeFile(ModuleFileName);
  } catch (const EFOpenError&) {
    Ver = TVersion{};
    return std::string(SNoVersionInfo);
  }
  const TReadAt readAt = [&file](uint64_t Offset, void* Buffer, size_t Size) {
    if (Offset > file.size() || Size > file.size() - Offset) return false;
    std::memcpy(Buffer, file.data() + Offset, Size);
    return true;
  };
  return ModuleVersionFromFile(readAt, Ver, Product);
}

}  // namespace trelvik
