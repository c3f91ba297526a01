#pragma once
// Alignment analysis helpers and the test-data thinning that the hidden BitBtn1 runs.

#include <cstdint>
#include <string>

#include "validation/Validation.h"

namespace trelvik {

// Data sets (line pairs) one thinning pass removes.
inline constexpr int NoOfDatasetsRemove = 2000;
// A data file is thinned until it is no larger than this.
inline constexpr int64_t THINNINGSIZELIMIT = 15000000;
// A pass draws from a shrinking range and keeps the file's last 1,999 lines; below this many
// lines the range would run out.
inline constexpr int THINNINGMINLINES = 3 * NoOfDatasetsRemove;

// One thinning pass over the data file at Path: removes NoOfDatasetsRemove whole data sets at
// places drawn from Random and replaces the file atomically. A file of fewer than
// THINNINGMINLINES lines raises an Exception and is left as it is.
void ThinTestDataFile(const std::string& Path, TRandomGenerator& Random);

}  // namespace trelvik
