/*
 * Supplies repeatable test data and a table of kernels that are right, wrong in one chosen way,
 * slow or failing. Most of the faulty ones run the reference kernel and then spoil its result
 * under a condition on the input. The data and the kernels depend on each other: one kernel
 * recognises a generated set by its content, so a change to the generator changes both sides
 * together.
 */
#include "support/TestKernels.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "idct/ReferenceKernel.h"

namespace trelvik {

TTestDataArray FixtureDataSets(int NoOfDataSets, unsigned Seed) {
  TTestDataArray Sets(static_cast<size_t>(NoOfDataSets));
  // Unsigned arithmetic wraps, so the sequence is the same wherever unsigned has 32 bits. Seed 7
  // gives 19564 as its first draw, and so a first DC value of 164 - 100 = 64.
  unsigned state = Seed;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFFu;
  };
  for (int set = 0; set < NoOfDataSets; ++set) {
    TTestData& Data = Sets[static_cast<size_t>(set)];
    for (int i = 0; i < 64; ++i) {
      int value = 0;
      if (i == 0) {
        // The DC value lies in -100..99. Positions 1 to 9 are drawn with a chance of about one in
        // three and lie in -10..10; the rest stay 0. A drawn position takes a second number, so
        // changing any condition here shifts all later values.
        value = static_cast<int>(next() % 200) - 100;
      } else if (i < 10 && next() % 3 == 0) {
        value = static_cast<int>(next() % 21) - 10;
      }
      Data.Coef[i] = static_cast<int16_t>(value);
    }
    // The steps run from 512 to 20480 and start again after 40 positions. In set 3, position 63
    // gives (1 + 66 % 40) * 512 = 13824.
    for (int i = 0; i < 64; ++i) Data.Quant[i] = (1 + (i + set) % 40) * 512;
  }
  return Sets;
}

// The two fakes fill with different values, so their bodies differ and a linker that merges
// identical functions cannot give them one address.
void FakeKernelA(TsdCoefBlock&, TsdIntArray64&, TsdSampleBlock& Sample, TsdIntArray64&) {
  for (auto& s : Sample) s = 1;
}

void FakeKernelB(TsdCoefBlock&, TsdIntArray64&, TsdSampleBlock& Sample, TsdIntArray64&) {
  for (auto& s : Sample) s = 2;
}

namespace {
// Volatile, so the compiler cannot prove the write faults and drop it.
volatile uintptr_t gBadAddress = 16;
}  // namespace

void CrashingKernel(TsdCoefBlock&, TsdIntArray64&, TsdSampleBlock&, TsdIntArray64&) {
  *reinterpret_cast<volatile uint8_t*>(gBadAddress) = 1;
}

void RaisingKernel(TsdCoefBlock&, TsdIntArray64&, TsdSampleBlock&, TsdIntArray64&) {
  throw std::runtime_error("broken kernel");
}

void WrongOnLastBenchmarkSetKernel(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                                   TsdIntArray64& Wrksp) {
  // Built once, on the first call in the process. The comparison is made before the reference
  // runs, so it sees the blocks as they were passed in.
  static const TTestData Last = FixtureDataSets(DEFAULTBENCHMARKSETS, DEFAULTBENCHMARKSEED).back();
  const bool IsLast = std::memcmp(Coef, Last.Coef, sizeof Coef) == 0 &&
                      std::memcmp(Quant, Last.Quant, sizeof Quant) == 0;
  InverseDCT_Ref_Pas_1_a(Coef, Quant, Sample, Wrksp);
  if (!IsLast) return;
  // Moving towards the middle keeps the error at exactly 2 without wrapping: 0 becomes 2, 127
  // becomes 129, 128 becomes 126 and 255 becomes 253.
  for (auto& S : Sample) S = static_cast<uint8_t>(S < 128 ? S + 2 : S - 2);
}

void ChangingQuantKernel(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                         TsdIntArray64& Wrksp) {
  InverseDCT_Ref_Pas_1_a(Coef, Quant, Sample, Wrksp);
  // Done after the reference has run, so the samples are right and only the caller's input block
  // is changed.
  Quant[10] += 1;
}

void WrongOnLargeLastCoefficientKernel(TsdCoefBlock& Coef, TsdIntArray64& Quant,
                                       TsdSampleBlock& Sample, TsdIntArray64& Wrksp) {
  // With a step of 512, a coefficient of 20 gives 10240 and triggers the error, while 19 gives
  // 9728 and does not. FixtureDataSets leaves coefficient 63 at 0, so its sets never do.
  const bool Large = Coef[63] * Quant[63] > 10000;
  InverseDCT_Ref_Pas_1_a(Coef, Quant, Sample, Wrksp);
  if (Large) Sample[9] = static_cast<uint8_t>(Sample[9] ^ 8);
}

void WrongOnNegativeDcKernel(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                             TsdIntArray64& Wrksp) {
  const bool Negative = Coef[0] < 0;
  InverseDCT_Ref_Pas_1_a(Coef, Quant, Sample, Wrksp);
  // Flipping bit 3 moves a sample by exactly 8 and cannot overflow: 100 becomes 108, and 108
  // becomes 100.
  if (Negative) Sample[0] = static_cast<uint8_t>(Sample[0] ^ 8);
}

void ProbeKernel(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                 TsdIntArray64& Wrksp) {
  InverseDCT_Ref_Pas_1_a(Coef, Quant, Sample, Wrksp);
}

void SlowFirstCallKernel(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                         TsdIntArray64& Wrksp) {
  // Kept per process, so each newly started runner is slow once.
  static bool Called = false;
  if (!Called) {
    Called = true;
    // Busy: a sleep would need a system call the runner's filter may forbid.
    const auto Until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(SLOWFIRSTCALLMS);
    while (std::chrono::steady_clock::now() < Until) {
    }
  }
  InverseDCT_Ref_Pas_1_a(Coef, Quant, Sample, Wrksp);
}

namespace {
// The names are what the fixture passes to SetRunnerKernels, and the runner's main adds this same
// table to its modules.
const TKernelExport Kernels[] = {
    {"InverseDCT_Bad_Pas_1_a", CrashingKernel},
    {"InverseDCT_Bad_Pas_2_a", RaisingKernel},
    {"InverseDCT_Bad_Pas_3_a", WrongOnLastBenchmarkSetKernel},
    {"InverseDCT_Bad_Pas_4_a", ChangingQuantKernel},
    {"InverseDCT_Bad_Pas_5_a", WrongOnLargeLastCoefficientKernel},
    {"InverseDCT_Bad_Pas_6_a", WrongOnNegativeDcKernel},
    {"InverseDCT_Probe_Pas_1_a", ProbeKernel},
    {"InverseDCT_Slow_Pas_1_a", SlowFirstCallKernel},
    {"X_A_PAS_1_a", FakeKernelA},
};
}  // namespace

std::span<const TKernelExport> AppTestKernels() {
  return Kernels;
}

}  // namespace trelvik
