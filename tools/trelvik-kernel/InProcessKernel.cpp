/*
 * Looks up a plug-in kernel's function by its exact name in the table the module exports; any miss
 * ends in an exception.
 */
#include "InProcessKernel.h"

#include <string>

#include "base/Exceptions.h"

namespace trelvik {

TIDCTFunction KernelOfModule(const struct trelvik_kernel_module* Module,
                             const TFunctionEntry& Kernel) {
  // The ABI is compared before the table is read, and at most 1024 entries are searched whatever
  // count says.
  if (Module != nullptr && Module->abi == TRELVIK_KERNEL_ABI && Module->kernels != nullptr)
    for (uint32_t i = 0; i < Module->count && i < 1024; ++i)
      if (Module->kernels[i].name != nullptr && Kernel.FunctionName == Module->kernels[i].name)
        return reinterpret_cast<TIDCTFunction>(
            reinterpret_cast<void (*)()>(Module->kernels[i].function));
  throw Exception("Cannot find " + Kernel.FunctionName + " in " + Kernel.PluginFile);
}

}  // namespace trelvik
