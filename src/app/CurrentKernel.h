#pragma once
// The window's side of the registry: the current kernel, which the selection list sets.

#include "idct/IDCTTypes.h"
#include "registry/FunctionRegistry.h"

namespace trelvik {

// The current kernel: null until the selection list first selects an entry (and null for a
// plug-in's kernel, which only a runner calls).
extern TIDCTFunction IDCTFunction;
// The registry index of the current kernel; -1 until the selection list selects an entry.
extern int IDCTFunctionIndex;

// The current kernel's entry; nullptr when none is selected.
const TFunctionEntry* CurrentFunctionEntry();
// The current kernel's entry-address digit: the runner's, when it reported one.
char CurrentAlignmentDigit();

}  // namespace trelvik
