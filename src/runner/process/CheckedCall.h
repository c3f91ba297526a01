#pragma once
// A kernel call that checks the calling convention: the callee-saved registers hold known
// values across the call and the direction flag is clear afterwards. Used by validation jobs
// only, so the timed calls carry no extra cost.

#include <cstdint>

#include "idct/IDCTTypes.h"

namespace trelvik::runner {

// Bits of the result of trelvik_checked_call: which rules the kernel broke.
enum TCallViolation : uint32_t {
  ClobberedRbx = 1,
  ClobberedRbp = 2,
  ClobberedR12 = 4,
  ClobberedR13 = 8,
  ClobberedR14 = 16,
  ClobberedR15 = 32,
  DirectionFlagSet = 64,
  UpperHalvesInUse = 128,
};

// Turns on the vzeroupper check where the processor can say whether the upper halves of the
// vector registers are in use (AVX and XGETBV with ECX = 1); false where it cannot.
bool EnableUpperHalvesCheck();

// "clobbered rbx", "left the direction flag set", ...: the first violation in Bits.
const char* CallViolationText(uint32_t Bits);

}  // namespace trelvik::runner

extern "C" unsigned char trelvik_check_upper_halves;
extern "C" uint32_t trelvik_checked_call(trelvik::TIDCTFunction Kernel, int16_t* Coef,
                                         int32_t* Quant, uint8_t* Sample, int32_t* Wrksp);
