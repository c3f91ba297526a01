/*
 * Defines the two shared data sets, both empty at first.
 */
#include "app/DataSets.h"

namespace trelvik {

TTestDataArray BenchmarkDataSet;
TTestDataArray ValidateDataSet;

}  // namespace trelvik
