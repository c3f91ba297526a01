#pragma once
// The pseudo-random generator of the IEEE 1180 IDCT accuracy procedure, so the accuracy blocks
// are the procedure's own blocks and not a stream of the program's generator.

#include <cstdint>

namespace trelvik {

class TIEEE1180Random {
 public:
  // The procedure starts its generator from 1.
  explicit TIEEE1180Random(uint32_t Seed = 1) : randx(Seed) {}

  // An integer in Low..High (Low <= High, both inclusive).
  int32_t Next(int32_t Low, int32_t High) {
    // The procedure's randx is a 32-bit long that wraps; only its low 31 bits are ever used,
    // so unsigned 32-bit arithmetic gives the same values without signed overflow.
    randx = randx * 1103515245u + 12345u;
    const uint32_t i = randx & 0x7ffffffeu;
    const double x = static_cast<double>(i) / 2147483647.0;  // 0 <= x < 1
    return static_cast<int32_t>(x * static_cast<double>(High - Low + 1)) + Low;
  }

  uint32_t State() const { return randx; }

 private:
  uint32_t randx;
};

}  // namespace trelvik
