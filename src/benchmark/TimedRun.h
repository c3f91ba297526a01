#pragma once
// One timed run as the kernel cannot fake it, and what the program checks after it.
//
// Inputs: every call's coefficients are the data set's with some signs flipped. Zeros stay
// zero and magnitudes stay as they are, so each block keeps its work, its fast paths and its
// statistics, and every varied block is one a JPEG file can carry.
//
// The chain: the sign mask of call C is drawn from the run's seed, C and a fold of the samples
// call C - CHAINLAG wrote (the first CHAINLAG calls: of the seed and C alone). So no call's input
// exists before the call CHAINLAG earlier has written its output: the calls of a run can only be
// computed in the program's order, never a data set's hundred copies together, never a pass
// before the one before it. The seed is drawn afresh for every run and given only when the run
// starts, so no table of answers and no answer remembered from another run fits.
//
// Outputs: every call writes its samples into a block of its own of the run's sample log, in
// call order (call C = pass P x data sets + data set N). After the run, while the runner
// cannot run, the program checks the run's last calls and calls it chose then, at random: each
// by deriving its input from the logged samples CHAINLAG calls before it and comparing with the
// reference on that input. A call skipped, a run ended early, a log filled out of order or a
// call computed wrongly leaves samples the checks can find, and no call can know whether it
// will be checked.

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

// How far back in the run the output lies that a call's input depends on. Eight calls leave an
// honest kernel the overlap of consecutive calls a processor finds on its own (the fold reads a
// block long written), and leave a kernel that runs the chain itself nothing a timed call
// would not do but the harness's few instructions.
inline constexpr uint64_t CHAINLAG = 8;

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

// A 64-bit fold of the 64 samples a call wrote, for the mask CHAINLAG calls later, in a few
// instructions (it is paid on every timed call). Its 16-byte quarters A, B, C, D, as two 64-bit
// lanes: ((A + B with its 32-bit lanes rotated by one) ^ C) - D, the high lane rotated into the
// low one. One sample changed changes the fold (each step is invertible in each operand), and
// the mix of operations and the rotation keep flat blocks, and blocks whose rows or columns are
// alike, from folding to one value as a plain XOR or sum would.
inline uint64_t ChainFold(const TsdSampleBlock& Samples) {
#if defined(__SSE2__)
  const auto* In = reinterpret_cast<const __m128i*>(Samples);
  const __m128i B = _mm_shuffle_epi32(_mm_loadu_si128(In + 1), 0x39);
  const __m128i X =
      _mm_sub_epi64(_mm_xor_si128(_mm_add_epi64(_mm_loadu_si128(In), B), _mm_loadu_si128(In + 2)),
                    _mm_loadu_si128(In + 3));
#if defined(__x86_64__)
  const auto Lo = static_cast<uint64_t>(_mm_cvtsi128_si64(X));
  const auto Hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(X, X)));
#else  // 32-bit x86 moves no 64-bit lane into a register: the same halves through memory
  uint64_t Halves[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Halves), X);
  const uint64_t Lo = Halves[0], Hi = Halves[1];
#endif
#else
  uint64_t W[8];
  std::memcpy(W, Samples, sizeof W);
  const uint64_t Lo = ((W[0] + ((W[2] >> 32) | (W[3] << 32))) ^ W[4]) - W[6];
  const uint64_t Hi = ((W[1] + ((W[3] >> 32) | (W[2] << 32))) ^ W[5]) - W[7];
#endif
  return Lo ^ ((Hi << 29) | (Hi >> 35));
}

// The sign mask of call Call of the run with Seed, Earlier the samples call Call - CHAINLAG
// wrote (null for the first CHAINLAG calls).
inline uint64_t ChainedMask(uint64_t Seed, uint64_t Call, const TsdSampleBlock* Earlier) {
  return VariationMask(Seed ^ (Earlier != nullptr ? ChainFold(*Earlier) : 0), Call);
}

// One run: MAXNOOFRUNSSUB1 passes over Sets, each call with its data set's coefficients varied by
// its chained mask and its quantisation table, writing its samples to Log[call] (at least
// CallsPerRun(Sets.size()) blocks). The workspace carries over from call to call. Nothing else
// happens between the calls: no clock, no check.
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
      // The samples CHAINLAG calls back are read now, after that call wrote them: what the
      // kernel left there decides this call's input.
      const uint64_t Fold = Number >= CHAINLAG ? ChainFold(*(Out - CHAINLAG)) : 0;
      VaryCoefficients(Data[I].Coef, VariationMask(Seed ^ Fold, Number), C);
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
// "the last calls of its timed run hold other samples (pass P, data set N)": the run's last
// calls do not follow from the calls before them, whether it stopped early, filled its log in
// another order or computed them wrongly.
std::string TimedRunEndMiss(uint64_t Call, size_t Count);

// A run's sample log as the program reads it, while the runner cannot run: Blocks blocks of
// 64 samples at Base. Each block is copied once before anything is decided on it.
struct TSampleLogView {
  const unsigned char* Base = nullptr;
  uint64_t Blocks = 0;
  void Read(uint64_t Call, TsdSampleBlock& Out) const {
    std::memcpy(Out, Base + Call * sizeof(TsdSampleBlock), sizeof(TsdSampleBlock));
  }
};

// The input a call of a timed run was given, as the program derives it from the log: for
// replaying a call the checks found wrong.
struct TTimedCallInput {
  uint64_t Call = 0;
  TsdCoefBlock Coef{};
  TsdIntArray64 Quant{};
};

// Whether call Call of the run with Seed over Sets logged the reference's samples (within
// Limit) for the input the logged samples of call Call - CHAINLAG give it. Call lies inside
// the log.
template <class TData>
bool TimedCallFollows(std::span<const TData> Sets, uint64_t Seed, const TSampleLogView& Log,
                      uint64_t Call, TIDCTFunction Reference, int Limit,
                      TTimedCallInput* Failing = nullptr) {
  const TData& Set = Sets[static_cast<size_t>(Call % Sets.size())];
  TsdSampleBlock Earlier, Logged;
  if (Call >= CHAINLAG) Log.Read(Call - CHAINLAG, Earlier);
  Log.Read(Call, Logged);
  TsdCoefBlock Coef;
  TsdIntArray64 Quant, Wrksp{};
  TsdSampleBlock Expected;
  VaryCoefficients(Set.Coef, ChainedMask(Seed, Call, Call >= CHAINLAG ? &Earlier : nullptr), Coef);
  std::memcpy(&Quant, &Set.Quant, sizeof Quant);
  if (Failing != nullptr) {
    Failing->Call = Call;
    std::memcpy(Failing->Coef, Coef, sizeof Coef);
    std::memcpy(Failing->Quant, Quant, sizeof Quant);
  }
  Reference(Coef, Quant, Expected, Wrksp);
  for (int S = 0; S < 64; ++S) {
    const int D = int{Logged[S]} - int{Expected[S]};
    if (D > Limit || -D > Limit) return false;
  }
  return true;
}

// The program's verdict on one run's log: first its last CHAINLAG calls (the end of every
// strand of the chain), then the chosen Calls in ascending order. The text of the first call
// that does not follow (TimedRunEndMiss for the last calls, TimedCallMiss for the others),
// else empty. A log too small for the run is unfinished at its first missing call. Failing,
// when given, gets the input of the call that did not follow.
template <class TData>
std::string CheckTimedRun(std::span<const TData> Sets, uint64_t Seed, const TSampleLogView& Log,
                          std::span<const uint64_t> Calls, TIDCTFunction Reference, int Limit,
                          TTimedCallInput* Failing = nullptr) {
  const size_t Count = Sets.size();
  const uint64_t Total = CallsPerRun(Count);
  if (Total == 0) return {};
  if (Log.Blocks < Total) return TimedRunEndMiss(Log.Blocks, Count);
  TTimedCallInput Input;
  for (uint64_t Call = Total > CHAINLAG ? Total - CHAINLAG : 0; Call < Total; ++Call) {
    if (TimedCallFollows(Sets, Seed, Log, Call, Reference, Limit, &Input)) continue;
    if (Failing != nullptr) *Failing = Input;
    return TimedRunEndMiss(Call, Count);
  }
  for (const uint64_t Call : Calls) {
    if (Call < Total && TimedCallFollows(Sets, Seed, Log, Call, Reference, Limit, &Input)) continue;
    if (Failing != nullptr && Call < Total) *Failing = Input;
    return TimedCallMiss(Call, Count);
  }
  return {};
}

}  // namespace trelvik
