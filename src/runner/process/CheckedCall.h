#pragma once
// A kernel call that checks the calling convention: the callee-saved registers hold known
// values across the call and the direction flag is clear afterwards. Used by validation jobs
// only, so the timed calls carry no extra cost. One assembly file per ABI: which registers a
// kernel must keep depends on it (CheckedCallX86_64.S, CheckedCallWin64.S, CheckedCallWin32.S).

#include <cstdint>

#include "idct/IDCTTypes.h"

namespace trelvik::runner {

// Bits of the result of trelvik_checked_call: which rules the kernel broke. A bit's index is
// the index of its text in CallViolationTexts (runner/protocol/RunnerProtocol.h).
enum TCallViolation : uint32_t {
  ClobberedRbx = 1u << 0,
  ClobberedRbp = 1u << 1,
  ClobberedR12 = 1u << 2,
  ClobberedR13 = 1u << 3,
  ClobberedR14 = 1u << 4,
  ClobberedR15 = 1u << 5,
  DirectionFlagSet = 1u << 6,
  UpperHalvesInUse = 1u << 7,
  // Win64 keeps these as well.
  ClobberedRdi = 1u << 8,
  ClobberedRsi = 1u << 9,
  ClobberedXmm6 = 1u << 10,  // xmm7 is 1 << 11, ..., xmm15 1 << 19
  ClobberedXmm15 = 1u << 19,
  // 32-bit cdecl: the four registers and the stack pointer (the caller pops the arguments).
  ClobberedEbx = 1u << 20,
  ClobberedEsi = 1u << 21,
  ClobberedEdi = 1u << 22,
  ClobberedEbp = 1u << 23,
  ClobberedEsp = 1u << 24,
};

// Turns on the vzeroupper check where the processor can say whether the upper halves of the
// vector registers are in use (AVX and XGETBV with ECX = 1); false where it cannot.
bool EnableUpperHalvesCheck();

// "clobbered rbx", "left the direction flag set", ...: the first violation in Bits.
const char* CallViolationText(uint32_t Bits);

}  // namespace trelvik::runner

extern "C" unsigned char trelvik_check_upper_halves;
// Calls Kernel on the blocks with known values in every callee-saved register and returns the
// TCallViolation bits of what it broke: each register it did not restore, the direction flag
// left set and, when trelvik_check_upper_halves is set (the processor reports which state is
// in use), the upper halves of the vector registers left in use (no vzeroupper). The 32-bit
// form keeps the caller's stack pointer in its own data while the kernel runs, so calls come
// from one thread at a time (the runner's one thread).
extern "C" uint32_t trelvik_checked_call(trelvik::TIDCTFunction Kernel, int16_t* Coef,
                                         int32_t* Quant, uint8_t* Sample, int32_t* Wrksp);
