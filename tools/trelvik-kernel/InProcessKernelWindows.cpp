#include <windows.h>

#include <string>

#include "InProcessKernel.h"
#include "base/Exceptions.h"
#include "base/Win32Text.h"

namespace trelvik {

TIDCTFunction InProcessKernel(const TFunctionEntry& Kernel) {
  if (Kernel.PluginFile.empty()) return Kernel.FunctionPointer;
  // The DLLs it imports are looked for beside it first, as when it is loaded by full path.
  HMODULE handle =
      LoadLibraryExW(WidenUtf8(Kernel.PluginFile).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (handle == nullptr) throw Exception(std::string("Cannot load ") + Kernel.PluginFile);
  using TModuleFn = const struct trelvik_kernel_module*(TRELVIK_CALL*)();
  const FARPROC symbol = GetProcAddress(handle, "trelvik_kernel_module");
  const auto* module = symbol != nullptr
                           ? reinterpret_cast<TModuleFn>(reinterpret_cast<void (*)()>(symbol))()
                           : nullptr;
  return KernelOfModule(module, Kernel);
}

}  // namespace trelvik
