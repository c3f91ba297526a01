#include "InProcessKernel.h"

#include <dlfcn.h>

#include <string>

#include "base/Exceptions.h"
#include "trelvik/kernel.h"

namespace trelvik {

TIDCTFunction InProcessKernel(const TFunctionEntry& Kernel) {
  if (Kernel.PluginFile.empty()) return Kernel.FunctionPointer;
  void* handle = dlopen(Kernel.PluginFile.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw Exception(std::string("Cannot load ") + Kernel.PluginFile);
  using TModuleFn = const struct trelvik_kernel_module* (*)();
  auto* symbol = dlsym(handle, "trelvik_kernel_module");
  const auto* module = symbol != nullptr ? reinterpret_cast<TModuleFn>(symbol)() : nullptr;
  if (module != nullptr && module->abi == TRELVIK_KERNEL_ABI && module->kernels != nullptr)
    for (uint32_t i = 0; i < module->count && i < 1024; ++i)
      if (module->kernels[i].name != nullptr && Kernel.FunctionName == module->kernels[i].name)
        return reinterpret_cast<TIDCTFunction>(
            reinterpret_cast<void (*)()>(module->kernels[i].function));
  throw Exception("Cannot find " + Kernel.FunctionName + " in " + Kernel.PluginFile);
}

}  // namespace trelvik
