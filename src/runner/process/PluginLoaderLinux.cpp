/*
 * Opens plug-in libraries with dlopen, hands what their module function returns to
 * ReadPluginModule, and later makes their writable segments read-only. The two steps share
 * gHandles: LoadPlugin adds each library it opened, SealPlugins walks them. Sealing comes after
 * loading, since constructors and the module function may still write to the library's data.
 */
#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/Exceptions.h"
#include "registry/FunctionRegistry.h"
#include "runner/process/PluginLoader.h"
#include "runner/process/PluginModule.h"

namespace trelvik::runner {
namespace {

std::vector<void*> gHandles;

}  // namespace

TPlugin LoadPlugin(const std::string& File, const std::string& Path,
                   const std::vector<std::string>& Taken) {
  TPlugin plugin;
  plugin.File = File;
  // RTLD_NOW binds the library's functions at load; lazy binding would write to its tables at a
  // first call, which faults once they are read-only.
  void* handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    plugin.Rejected = std::string("not a loadable library: ") + (error != nullptr ? error : "");
    return plugin;
  }
  // Recorded before the module is checked, so a library refused below, which stays open, is sealed
  // too.
  gHandles.push_back(handle);
  auto* symbol = dlsym(handle, "trelvik_kernel_module");
  if (symbol == nullptr) {
    plugin.Rejected = "has no trelvik_kernel_module";
    return plugin;
  }
  ReadPluginModule(reinterpret_cast<TKernelModuleFunction>(symbol)(), Taken, plugin);
  return plugin;
}

bool SealPlugins(std::string& Error) {
  for (void* handle : gHandles) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) continue;
    struct TSearch {
      const char* Name;
      bool Ok = true;
      int Errno = 0;
    } search{map->l_name};
    dl_iterate_phdr(
        [](dl_phdr_info* Info, size_t, void* Data) {
          auto* s = static_cast<TSearch*>(Data);
          if (Info->dlpi_name == nullptr || std::strcmp(Info->dlpi_name, s->Name) != 0) return 0;
          const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
          for (int i = 0; i < Info->dlpi_phnum; ++i) {
            const ElfW(Phdr)& ph = Info->dlpi_phdr[i];
            if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) == 0) continue;
            // mprotect wants a page-aligned start: with 4096-byte pages, a segment of 0x300 bytes
            // at 0x3df0 becomes 0x3000 to 0x5000.
            const uintptr_t start = (Info->dlpi_addr + ph.p_vaddr) & ~(page - 1);
            const uintptr_t end =
                (Info->dlpi_addr + ph.p_vaddr + ph.p_memsz + page - 1) & ~(page - 1);
            if (mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ) != 0) {
              s->Ok = false;
              s->Errno = errno;
            }
          }
          return 1;
        },
        &search);
    if (!search.Ok) {
      Error =
          std::string("cannot make ") + search.Name + " read-only: " + std::strerror(search.Errno);
      return false;
    }
  }
  return true;
}

}  // namespace trelvik::runner
