#include "benchmark/TimedRun.h"

#include <algorithm>

namespace trelvik {
namespace {

// The high 64 bits of A * B, from 32-bit halves: exact on every target, 32-bit ones included.
uint64_t MulHigh64(uint64_t A, uint64_t B) {
  const uint64_t ALo = A & 0xFFFFFFFFu, AHi = A >> 32, BLo = B & 0xFFFFFFFFu, BHi = B >> 32;
  const uint64_t LoLo = ALo * BLo, HiLo = AHi * BLo, LoHi = ALo * BHi, HiHi = AHi * BHi;
  const uint64_t Middle = (LoLo >> 32) + (HiLo & 0xFFFFFFFFu) + (LoHi & 0xFFFFFFFFu);
  return HiHi + (HiLo >> 32) + (LoHi >> 32) + (Middle >> 32);
}

}  // namespace

std::vector<uint64_t> ChooseCheckedCalls(uint64_t Calls, uint32_t Count, uint64_t Secret) {
  std::vector<uint64_t> Chosen;
  if (Calls == 0) return Chosen;
  Chosen.reserve(Count);
  uint64_t State = Secret;
  for (uint32_t I = 0; I < Count; ++I) {
    // SplitMix64 as a stream; a 64 x 64-bit product maps its output onto [0, Calls) with a
    // bias below Calls / 2^64, nothing against 2,000,000 calls.
    State += 0x9E3779B97F4A7C15u;
    const uint64_t R = VariationMask(State, 0);
    Chosen.push_back(MulHigh64(R, Calls));
  }
  std::sort(Chosen.begin(), Chosen.end());
  return Chosen;
}

namespace {
std::string PassAndSet(uint64_t Call, size_t Count) {
  const uint64_t Sets = Count == 0 ? 1 : Count;
  return "(pass " + std::to_string(Call / Sets + 1) + ", data set " + std::to_string(Call % Sets) +
         ")";
}
}  // namespace

std::string TimedCallMiss(uint64_t Call, size_t Count) {
  return "computed other samples while timed " + PassAndSet(Call, Count);
}

std::string TimedRunEndMiss(uint64_t Call, size_t Count) {
  return "the last calls of its timed run hold other samples " + PassAndSet(Call, Count);
}

}  // namespace trelvik
