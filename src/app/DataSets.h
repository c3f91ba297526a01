#pragma once
// The program's two loaded test-data sets, owned by the window's start-up.

#include "validation/TestData.h"

namespace trelvik {

// Filled once at start-up (benchmark file first, then validation file) and only read after.
// Each is replaced as a whole only when its file loaded without error.
extern TTestDataArray BenchmarkDataSet;
extern TTestDataArray ValidateDataSet;

}  // namespace trelvik
