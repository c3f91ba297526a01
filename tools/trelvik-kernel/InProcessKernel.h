#pragma once
// run --in-process: the kernel called in the tool's own process, so a debugger can step into
// it. A plug-in's file is opened here for that, with none of the runner's protection.

#include "idct/IDCTTypes.h"
#include "registry/FunctionRegistry.h"
#include "trelvik/kernel.h"

namespace trelvik {

// The built-in kernel's function, or the plug-in kernel's from its file opened here. Raises
// Exception "Cannot load <file>" or "Cannot find <kernel> in <file>".
TIDCTFunction InProcessKernel(const TFunctionEntry& Kernel);

// Kernel's function in the module a plug-in's trelvik_kernel_module returned (null when it
// returned none). Raises Exception "Cannot find <kernel> in <file>".
TIDCTFunction KernelOfModule(const struct trelvik_kernel_module* Module,
                             const TFunctionEntry& Kernel);

}  // namespace trelvik
