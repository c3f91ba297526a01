#pragma once
// One timed run as the kernel cannot fake it, and what the program checks after it.
//
// Inputs: every call's coefficients are the data set's with some signs flipped, by a mask drawn
// from the run's seed and the call's number. Zeros stay zero and magnitudes stay as they are,
// so each block keeps its work, its fast paths and its statistics, and every varied block is
// one a JPEG file can carry; but the seed is drawn afresh for every run and given only when the
// run starts, so no table of answers and no answer remembered from another run fits.
//
// Outputs: every call writes its samples into a block of its own of the run's sample log, in
// call order (call C = pass P x data sets + data set N). After the run the program checks calls
// it chose then, at random, against the reference on the same varied inputs: a call skipped, a
// run ended early or a call computed wrongly leaves samples the check can find, and no call
// can know whether it will be checked.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "idct/IDCTTypes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trelvik {

// Passes over the whole benchmark data in one timed run.
constexpr uint32_t MAXNOOFRUNSSUB1 = 100;

// Calls of one run over Count data sets: the sample log holds one block for each.
constexpr uint64_t CallsPerRun(size_t Count) {
  return uint64_t{MAXNOOFRUNSSUB1} * Count;
}

// Calls checked after each run. A kernel that computes a fraction f of its calls wrongly escapes
// n checks drawn independently with probability (1 - f)^n; for f = 1 % and n = 1375 that is
// 0.99^1375 = 9.97e-7, below one in a million.
inline constexpr uint32_t CHECKEDCALLSPERRUN = 1375;

// The sign mask of call Call of the run with Seed: bit k set negates one coefficient (which
// one is VaryCoefficients' business). A counter-based mix, so the program can find the mask of
// any call without replaying the run, and the runner spends a few multiplies per call on it.
constexpr uint64_t VariationMask(uint64_t Seed, uint64_t Call) {
  uint64_t Z = Seed + (Call + 1) * 0x9E3779B97F4A7C15u;
  Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9u;
  Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBu;
  return Z ^ (Z >> 31);
}

// The coefficient bit k of a mask negates: coefficient 8V + J takes bit 16 (J % 4) + 2V + J / 4,
// which lets eight 16-bit lanes of the mask, repeated, test their bits in one step.
constexpr int VariationBit(int Coefficient) {
  return 16 * (Coefficient % 8 % 4) + 2 * (Coefficient / 8) + Coefficient % 8 / 4;
}

// Out = In with the coefficients Mask selects negated (16-bit wrap-around; zeros stay zero).
inline void VaryCoefficients(const TsdCoefBlock& In, uint64_t Mask, TsdCoefBlock& Out) {
#if defined(__SSE2__)
  const __m128i Words = _mm_set1_epi64x(static_cast<long long>(Mask));
  const auto* Src = reinterpret_cast<const __m128i*>(In);
  auto* Dst = reinterpret_cast<__m128i*>(Out);
  for (int V = 0; V < 8; ++V) {
    const short B0 = static_cast<short>(1 << (2 * V)), B1 = static_cast<short>(1 << (2 * V + 1));
    const __m128i Bits = _mm_setr_epi16(B0, B0, B0, B0, B1, B1, B1, B1);
    const __m128i Negate = _mm_cmpeq_epi16(_mm_and_si128(Words, Bits), Bits);
    const __m128i C = _mm_loadu_si128(Src + V);
    _mm_storeu_si128(Dst + V, _mm_sub_epi16(_mm_xor_si128(C, Negate), Negate));
  }
#else
  for (int K = 0; K < 64; ++K) {
    const uint16_t C = static_cast<uint16_t>(In[K]);
    const bool Negate = ((Mask >> VariationBit(K)) & 1u) != 0;
    Out[K] = static_cast<int16_t>(Negate ? static_cast<uint16_t>(0u - C) : C);
  }
#endif
}

// One run: MAXNOOFRUNSSUB1 passes over Sets, each call with its data set's coefficients varied by
// VariationMask(Seed, call) and its quantisation table, writing its samples to Log[call] (at
// least CallsPerRun(Sets.size()) blocks). The workspace carries over from call to call.
// Nothing else happens between the calls: no clock, no check.
template <class TData>
void TimedRun(TIDCTFunction Kernel, std::span<const TData> Sets, uint64_t Seed, TsdSampleBlock* Log,
              TsdIntArray64& Wrksp) {
  static_assert(sizeof(TData::Coef) == sizeof(TsdCoefBlock));
  static_assert(sizeof(TData::Quant) == sizeof(TsdIntArray64));
  // Locals, so that nothing the loop needs is reloaded from memory after each opaque call.
  const TIDCTFunction Call = Kernel;
  const TData* const Data = Sets.data();
  const size_t Count = Sets.size();
  alignas(16) TsdCoefBlock C;
  alignas(16) TsdIntArray64 Q;
  TsdSampleBlock* Out = Log;
  uint64_t Number = 0;
  for (uint32_t Pass = 0; Pass < MAXNOOFRUNSSUB1; ++Pass) {
    for (size_t I = 0; I < Count; ++I, ++Number, ++Out) {
      VaryCoefficients(Data[I].Coef, VariationMask(Seed, Number), C);
      std::memcpy(&Q, &Data[I].Quant, sizeof(TsdIntArray64));
      Call(C, Q, *Out, Wrksp);
    }
  }
}

// Count call numbers below Calls, drawn uniformly and independently from Secret (which the
// program draws from the operating system after the run), in ascending order.
std::vector<uint64_t> ChooseCheckedCalls(uint64_t Calls, uint32_t Count, uint64_t Secret);

// "computed other samples while timed (pass P, data set N)" for call Call of a run over Count
// data sets: passes counted from 1, data sets from 0 as everywhere else.
std::string TimedCallMiss(uint64_t Call, size_t Count);

// Checks the logged samples of the chosen calls (Samples[i] is what call Calls[i] wrote) against
// Reference on the same varied inputs: the miss text of the first call (in call order) with a
// sample more than Limit away from the reference's, else empty.
template <class TData>
std::string CheckTimedCalls(std::span<const TData> Sets, uint64_t Seed,
                            std::span<const uint64_t> Calls,
                            std::span<const TsdSampleBlock> Samples, TIDCTFunction Reference,
                            int Limit) {
  const size_t Count = Sets.size();
  for (size_t I = 0; I < Calls.size() && I < Samples.size(); ++I) {
    const TData& Set = Sets[Calls[I] % Count];
    TsdCoefBlock Coef;
    TsdIntArray64 Quant, Wrksp{};
    TsdSampleBlock Expected;
    VaryCoefficients(Set.Coef, VariationMask(Seed, Calls[I]), Coef);
    std::memcpy(&Quant, &Set.Quant, sizeof Quant);
    Reference(Coef, Quant, Expected, Wrksp);
    for (int S = 0; S < 64; ++S) {
      const int D = int{Samples[I][S]} - int{Expected[S]};
      if (D > Limit || -D > Limit) return TimedCallMiss(Calls[I], Count);
    }
  }
  return {};
}

}  // namespace trelvik
