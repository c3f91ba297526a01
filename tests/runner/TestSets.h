#pragma once
// Data sets for the runner's tests.

#include <cstdint>

#include "validation/TestData.h"

namespace trelvik::test {

// Blocks of the kind the data files hold: a few low-frequency coefficients over a table of
// JPEG steps times 512.
inline TTestDataArray MakeSets(size_t Count, uint32_t Seed) {
  TTestDataArray sets(Count);
  uint32_t s = Seed;
  auto next = [&s](uint32_t Range) {
    s = s * 1664525u + 1013904223u;
    return static_cast<int32_t>((uint64_t{s} * Range) >> 32);
  };
  for (TTestData& set : sets) {
    for (int i = 0; i < 64; ++i) {
      set.Coef[i] = static_cast<int16_t>(i < 10 ? next(121) - 60 : 0);
      set.Quant[i] = 512 * (1 + next(16));
    }
  }
  return sets;
}

}  // namespace trelvik::test
