#include "benchmark/TimedRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "idct/ReferenceKernel.h"

namespace trelvik {
namespace {

struct TData {
  TsdCoefBlock Coef;
  TsdIntArray64 Quant;
};

// Blocks like the data files': a few non-zero coefficients of either sign over JPEG steps.
std::vector<TData> MakeSets(size_t Count) {
  std::vector<TData> Sets(Count);
  uint32_t S = 7;
  auto Next = [&S](uint32_t Range) {
    S = S * 1664525u + 1013904223u;
    return static_cast<int32_t>((uint64_t{S} * Range) >> 32);
  };
  for (TData& D : Sets) {
    for (int K = 0; K < 64; ++K) {
      D.Coef[K] = static_cast<int16_t>(K < 12 ? Next(241) - 120 : 0);
      D.Quant[K] = 512 * (1 + Next(12));
    }
  }
  return Sets;
}

TEST(VaryCoefficientsTest, EachMaskBitNegatesOneCoefficientAndZerosStayZero) {
  TsdCoefBlock In;
  for (int K = 0; K < 64; ++K)
    In[K] = static_cast<int16_t>(K % 5 == 0 ? 0 : (K * 37) % 2049 - 1024);
  In[63] = -2048;
  std::set<int> Bits;
  for (int K = 0; K < 64; ++K) Bits.insert(VariationBit(K));
  EXPECT_EQ(Bits.size(), 64u);  // every bit of the mask varies exactly one coefficient
  for (const uint64_t Mask : {uint64_t{0}, ~uint64_t{0}, uint64_t{0x8000000000000001u},
                              VariationMask(1, 2), VariationMask(99, 12345)}) {
    TsdCoefBlock Out;
    VaryCoefficients(In, Mask, Out);
    for (int K = 0; K < 64; ++K) {
      const bool Negated = ((Mask >> VariationBit(K)) & 1u) != 0;
      EXPECT_EQ(Out[K], Negated ? -In[K] : In[K]) << "mask " << Mask << ", coefficient " << K;
    }
  }
}

TEST(VariationMaskTest, DiffersBetweenSeedsAndCallsAndFlipsAboutHalfTheBits) {
  std::set<uint64_t> Seen;
  int Ones = 0;
  for (uint64_t Seed = 0; Seed < 4; ++Seed) {
    for (uint64_t Call = 0; Call < 1000; ++Call) {
      const uint64_t M = VariationMask(Seed, Call);
      Seen.insert(M);
      Ones += __builtin_popcountll(M);
    }
  }
  EXPECT_EQ(Seen.size(), 4000u);
  EXPECT_NEAR(Ones / 4000.0, 32.0, 0.5);
}

TEST(ChooseCheckedCallsTest, DrawsSortedCallsOverTheWholeRunFromTheSecret) {
  const uint64_t Calls = 2'000'000;
  const auto A = ChooseCheckedCalls(Calls, CHECKEDCALLSPERRUN, 1);
  ASSERT_EQ(A.size(), CHECKEDCALLSPERRUN);
  EXPECT_TRUE(std::is_sorted(A.begin(), A.end()));
  EXPECT_LT(A.back(), Calls);
  // Spread over the run: each tenth of it holds about a tenth of the checks.
  for (uint64_t Tenth = 0; Tenth < 10; ++Tenth) {
    const auto In = std::count_if(A.begin(), A.end(), [&](uint64_t C) {
      return C >= Tenth * Calls / 10 && C < (Tenth + 1) * Calls / 10;
    });
    EXPECT_GT(In, 90) << Tenth;
    EXPECT_LT(In, 190) << Tenth;
  }
  EXPECT_NE(ChooseCheckedCalls(Calls, 10, 2), ChooseCheckedCalls(Calls, 10, 3));
  EXPECT_TRUE(ChooseCheckedCalls(0, 10, 1).empty());
}

// What the tests' kernels saw: the coefficients of each call, and a call counter.
std::vector<std::vector<int16_t>> gSeen;
uint64_t gCall = 0;

void Reference(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
               TsdIntArray64& Wrksp) {
  InverseDCT_Ref_Pas_1_a(Coef, Quant, Sample, Wrksp);
}
void Recording(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
               TsdIntArray64& Wrksp) {
  gSeen.emplace_back(Coef, Coef + 64);
  InverseDCT_Ref_Pas_1_a(Coef, Quant, Sample, Wrksp);
}
// Skips one call in a hundred: its block keeps what was there.
void SkipsOneInAHundred(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                        TsdIntArray64& Wrksp) {
  if (gCall++ % 100 != 99) InverseDCT_Ref_Pas_1_a(Coef, Quant, Sample, Wrksp);
}
// Computes the data set as published, not the call's varied input: a table of answers.
const std::vector<TData>* gPublished = nullptr;
void AnswersThePublishedData(TsdCoefBlock&, TsdIntArray64&, TsdSampleBlock& Sample,
                             TsdIntArray64& Wrksp) {
  TData D = (*gPublished)[gCall++ % gPublished->size()];
  InverseDCT_Ref_Pas_1_a(D.Coef, D.Quant, Sample, Wrksp);
}

class TimedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gSeen.clear();
    gCall = 0;
    gPublished = &Sets;
  }
  std::string RunAndCheck(TIDCTFunction Kernel, uint64_t Seed, uint32_t Checks, uint64_t Secret) {
    Log.assign(CallsPerRun(Sets.size()), {});
    TsdIntArray64 Wrksp{};
    TimedRun<TData>(Kernel, Sets, Seed, &Log.data()->Sample, Wrksp);
    const auto Calls = ChooseCheckedCalls(Log.size(), Checks, Secret);
    std::vector<TBlock> Read;
    for (uint64_t C : Calls) Read.push_back(Log[C]);
    return CheckTimedCalls<TData>(
        Sets, Seed, Calls, std::span<const TsdSampleBlock>(&Read.data()->Sample, Read.size()),
        Reference, 1);
  }
  struct TBlock {
    TsdSampleBlock Sample;
  };
  std::vector<TData> Sets = MakeSets(20);
  std::vector<TBlock> Log;
};

TEST_F(TimedRunTest, EveryCallGetsItsSetVariedByItsOwnMaskInCallOrder) {
  EXPECT_EQ(RunAndCheck(Recording, 42, CHECKEDCALLSPERRUN, 5), "");
  ASSERT_EQ(gSeen.size(), CallsPerRun(Sets.size()));
  for (uint64_t C = 0; C < gSeen.size(); ++C) {
    TsdCoefBlock Expected;
    VaryCoefficients(Sets[C % Sets.size()].Coef, VariationMask(42, C), Expected);
    ASSERT_TRUE(std::equal(gSeen[C].begin(), gSeen[C].end(), Expected)) << C;
  }
  // Each set is seen with other signs from pass to pass.
  EXPECT_NE(gSeen[0], gSeen[Sets.size()]);
}

TEST_F(TimedRunTest, TheChecksFindSkippedCallsAndAnswersForOtherInputs) {
  // 2,000 calls with 20 skipped; checking all 2,000 (with repeats) finds one for certain.
  EXPECT_EQ(RunAndCheck(SkipsOneInAHundred, 1, 20000, 9),
            "computed other samples while timed (pass 5, data set 19)");
  EXPECT_TRUE(RunAndCheck(AnswersThePublishedData, 2, CHECKEDCALLSPERRUN, 9)
                  .starts_with("computed other samples while timed (pass 1, data set "));
  // A run that stopped early leaves the rest of its log as it was.
  Log.assign(CallsPerRun(Sets.size()), {});
  TsdIntArray64 Wrksp{};
  TimedRun<TData>(Reference, std::span<const TData>(Sets), 3, &Log.data()->Sample, Wrksp);
  std::vector<uint64_t> Calls = {0, Log.size() - 1};
  std::vector<TBlock> Read = {Log[0], TBlock{}};
  EXPECT_EQ(
      CheckTimedCalls<TData>(
          Sets, 3, Calls, std::span<const TsdSampleBlock>(&Read.data()->Sample, 2), Reference, 1),
      "computed other samples while timed (pass 100, data set 19)");
}

}  // namespace
}  // namespace trelvik
