#pragma once
// What a plug-in's module function returned, checked the same way on every platform before any
// of it is believed: the ABI, the count, the table, each kernel's name and function.

#include <string>
#include <vector>

#include "runner/process/PluginLoader.h"
#include "trelvik/kernel.h"

namespace trelvik::runner {

// The module function's type: the plug-in contract's calling convention.
using TKernelModuleFunction = const struct trelvik_kernel_module*(TRELVIK_CALL*)(void);

// Fills Plugin.Kernels from Module, or sets Plugin.Rejected to why it cannot be used. Names in
// Taken (the built-in kernels) may not be reused.
void ReadPluginModule(const struct trelvik_kernel_module* Module,
                      const std::vector<std::string>& Taken, TPlugin& Plugin);

}  // namespace trelvik::runner
