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
#include "runner/protocol/KernelNames.h"
#include "trelvik/kernel.h"

namespace trelvik::runner {
namespace {

std::vector<void*> gHandles;

// The kernel ABI's function type and the program's are the same calling contract: four
// pointers to the blocks.
TIDCTFunction AsKernel(trelvik_idct_fn Function) {
  return reinterpret_cast<TIDCTFunction>(reinterpret_cast<void (*)()>(Function));
}

}  // namespace

TPlugin LoadPlugin(const std::string& File, const std::string& Path,
                   const std::vector<std::string>& Taken) {
  TPlugin plugin;
  plugin.File = File;
  void* handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    plugin.Rejected = std::string("not a loadable library: ") + (error != nullptr ? error : "");
    return plugin;
  }
  gHandles.push_back(handle);
  using TModuleFn = const struct trelvik_kernel_module* (*)();
  auto* symbol = dlsym(handle, "trelvik_kernel_module");
  if (symbol == nullptr) {
    plugin.Rejected = "has no trelvik_kernel_module";
    return plugin;
  }
  const struct trelvik_kernel_module* module = reinterpret_cast<TModuleFn>(symbol)();
  if (module == nullptr) {
    plugin.Rejected = "trelvik_kernel_module returned null";
    return plugin;
  }
  if (module->abi != TRELVIK_KERNEL_ABI) {
    plugin.Rejected = "speaks kernel ABI " + std::to_string(module->abi) + ", not " +
                      std::to_string(TRELVIK_KERNEL_ABI);
    return plugin;
  }
  if (module->count == 0 || module->count > MaxPluginKernels) {
    plugin.Rejected = "lists " + std::to_string(module->count) + " kernels (1 to " +
                      std::to_string(MaxPluginKernels) + " are allowed)";
    return plugin;
  }
  if (module->kernels == nullptr) {
    plugin.Rejected = "has no kernel table";
    return plugin;
  }
  std::vector<std::string> names;
  for (uint32_t i = 0; i < module->count; ++i) {
    const trelvik_kernel& k = module->kernels[i];
    if (std::string problem = KernelNameProblem(k.name); !problem.empty()) {
      plugin.Rejected = "kernel " + std::to_string(i) + " " + problem;
      return plugin;
    }
    const std::string name = k.name;
    if (k.function == nullptr) {
      plugin.Rejected = "kernel '" + name + "' has no function";
      return plugin;
    }
    if (std::find(Taken.begin(), Taken.end(), name) != Taken.end() ||
        std::find(names.begin(), names.end(), name) != names.end()) {
      plugin.Rejected = "kernel name '" + name + "' is taken";
      return plugin;
    }
    names.push_back(name);
    plugin.Kernels.push_back({name, AsKernel(k.function)});
  }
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
