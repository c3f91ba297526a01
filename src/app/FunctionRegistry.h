#pragma once
// The window's side of the registry: the current kernel, which the selection list sets.

#include "idct/IDCTTypes.h"
#include "registry/FunctionRegistry.h"

namespace trelvik {

// The current kernel: null until the selection list first selects an entry.
extern TIDCTFunction IDCTFunction;

}  // namespace trelvik
