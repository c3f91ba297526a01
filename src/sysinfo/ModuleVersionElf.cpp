// The version record of a program file as this platform keeps it: the ELF note that
// cmake/Version.cmake puts into every program, read from the file's bytes.
#include <cstdint>
#include <fstream>
#include <string>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "sysinfo/MachineDescription.h"
#include "sysinfo/SystemInfoDetail.h"

namespace trelvik {

std::string GetModuleVersionHVT(const std::string& ModuleFileName, TVersion& Ver, bool Product) {
  // Only the headers and the note are read: a program file with its debugging information is
  // tens of megabytes, and the caption, the file names and every log header ask for it.
  std::ifstream File(ModuleFileName, std::ios::binary);
  if (!File) {
    Ver = TVersion{};
    return std::string(SNoVersionInfo);
  }
  const TReadAt readAt = [&File](uint64_t Offset, void* Buffer, size_t Size) {
    if (Offset > uint64_t{INT64_MAX} || Size > size_t{INT64_MAX}) return false;
    File.clear();
    if (!File.seekg(static_cast<std::streamoff>(Offset))) return false;
    File.read(static_cast<char*>(Buffer), static_cast<std::streamsize>(Size));
    return File.gcount() == static_cast<std::streamsize>(Size);
  };
  return ModuleVersionFromFile(readAt, Ver, Product);
}

}  // namespace trelvik
