#pragma once
// Constants of the benchmark commands.

#include <cstdint>

namespace trelvik {

// Benchmark All runs of one Bench Test.
inline constexpr int32_t BENCHTESTNOOFRUNS = 10;

}  // namespace trelvik
