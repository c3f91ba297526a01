#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/Win32Text.h"
#include "runner/process/PluginLoader.h"
#include "runner/process/PluginModule.h"

namespace trelvik::runner {
namespace {

std::vector<HMODULE> gModules;

// The error as the other platform files report it: the C library's text, and the code.
std::string SystemText(DWORD Error) {
  return std::string(std::strerror(ErrnoFromWin32(Error))) + " (error " + std::to_string(Error) +
         ")";
}

}  // namespace

TPlugin LoadPlugin(const std::string& File, const std::string& Path,
                   const std::vector<std::string>& Taken) {
  TPlugin plugin;
  plugin.File = File;
  // The copy the program made, by its full path; what it imports only from the system's own
  // folder (its import table allows the system's DLLs alone), never from the current one.
  HMODULE module = LoadLibraryExW(WidenUtf8(Path).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    plugin.Rejected = "not a loadable library: " + SystemText(GetLastError());
    return plugin;
  }
  gModules.push_back(module);
  const FARPROC symbol = GetProcAddress(module, "trelvik_kernel_module");
  if (symbol == nullptr) {
    plugin.Rejected = "has no trelvik_kernel_module";
    return plugin;
  }
  ReadPluginModule(reinterpret_cast<TKernelModuleFunction>(reinterpret_cast<void (*)()>(symbol))(),
                   Taken, plugin);
  return plugin;
}

bool SealPlugins(std::string& Error) {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const uintptr_t page = system.dwPageSize;
  for (HMODULE module : gModules) {
    // The module's own headers as the loader mapped them: its sections, each where the loader
    // put it. The image is the file whose import table the program read.
    const auto base = reinterpret_cast<uintptr_t>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + static_cast<uintptr_t>(dos->e_lfanew));
    // IMAGE_FIRST_SECTION, without its C casts: the table follows the optional header.
    const auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
        reinterpret_cast<uintptr_t>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
      if ((section->Characteristics & IMAGE_SCN_MEM_WRITE) == 0 || section->Misc.VirtualSize == 0)
        continue;
      const uintptr_t start = (base + section->VirtualAddress) & ~(page - 1);
      const uintptr_t end =
          (base + section->VirtualAddress + section->Misc.VirtualSize + page - 1) & ~(page - 1);
      DWORD old = 0;
      if (VirtualProtect(reinterpret_cast<void*>(start), end - start, PAGE_READONLY, &old) == 0) {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(module, path, MAX_PATH);
        Error = "cannot make " + NarrowToUtf8(path) + " read-only: " + SystemText(GetLastError());
        return false;
      }
    }
  }
  return true;
}

}  // namespace trelvik::runner
