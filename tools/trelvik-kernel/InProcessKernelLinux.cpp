/*
 * Gives the function to call in this process: a built-in kernel's own pointer, or one looked up in
 * the plug-in's shared object.
 */
#include "InProcessKernel.h"

#include <dlfcn.h>

#include <string>

#include "base/Exceptions.h"

namespace trelvik {

TIDCTFunction InProcessKernel(const TFunctionEntry& Kernel) {
  if (Kernel.PluginFile.empty()) return Kernel.FunctionPointer;
  void* handle = dlopen(Kernel.PluginFile.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw Exception(std::string("Cannot load ") + Kernel.PluginFile);
  using TModuleFn = const struct trelvik_kernel_module* (*)();
  auto* symbol = dlsym(handle, "trelvik_kernel_module");
  const auto* module = symbol != nullptr ? reinterpret_cast<TModuleFn>(symbol)() : nullptr;
  // The library stays loaded, since the returned pointer leads into it.
  return KernelOfModule(module, Kernel);
}

}  // namespace trelvik
