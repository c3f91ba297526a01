/*
 * Switches on the upper-halves check where the processor supports it, and turns the violation bits
 * of a checked kernel call into words for a reason.
 */
#include "runner/process/CheckedCall.h"

#include <cpuid.h>

#include <iterator>

#include "runner/protocol/RunnerProtocol.h"

namespace trelvik::runner {

static_assert(ClobberedXmm15 == ClobberedXmm6 << 9);
static_assert(std::size(CallViolationTexts) == 25, "one text for each bit of TCallViolation");

bool EnableUpperHalvesCheck() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // OSXSAVE and AVX, then XSAVE's leaf: XGETBV with ECX = 1.
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0)
    return false;
  if (__get_cpuid_count(0xD, 1, &a, &b, &c, &d) == 0 || (a & 4u) == 0) return false;
  trelvik_check_upper_halves = 1;
  return true;
}

const char* CallViolationText(uint32_t Bits) {
  // The lowest set bit wins: for ClobberedR12 | DirectionFlagSet, bits 2 and 6, the text at index
  // 2 is returned.
  for (size_t i = 0; i < std::size(CallViolationTexts); ++i)
    if ((Bits & (1u << i)) != 0) return CallViolationTexts[i];
  return "broke the calling convention";
}

}  // namespace trelvik::runner
