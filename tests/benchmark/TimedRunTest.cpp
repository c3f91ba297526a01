#include "benchmark/TimedRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

TEST(ChainFoldTest, AnySampleChangedMovesTheFoldAndStructuredBlocksFoldApart) {
  // A fold blind to one sample, or folding flat or row-alike blocks to one value, would let a
  // call's input be known before the call it depends on has been computed.
  TsdSampleBlock Base;
  for (int S = 0; S < 64; ++S) Base[S] = static_cast<uint8_t>(S * 37 + 11);
  const uint64_t BaseFold = ChainFold(Base);
  for (int S = 0; S < 64; ++S) {
    for (const int Delta : {1, 2, 128, 255}) {
      TsdSampleBlock Changed;
      std::memcpy(Changed, Base, sizeof Base);
      Changed[S] = static_cast<uint8_t>(Changed[S] + Delta);
      EXPECT_NE(ChainFold(Changed), BaseFold) << "sample " << S << " + " << Delta;
    }
  }
  std::set<uint64_t> Folds;
  size_t Blocks = 0;
  TsdSampleBlock B;
  for (int V : {0, 1, 128, 255}) {
    std::memset(B, V, sizeof B);  // flat blocks
    Folds.insert(ChainFold(B));
    ++Blocks;
  }
  for (int Line = 0; Line < 8; ++Line) {
    for (const bool Column : {false, true}) {
      for (int S = 0; S < 64; ++S)
        B[S] = static_cast<uint8_t>((Column ? S % 8 : S / 8) == Line ? 200 : 50);
      Folds.insert(ChainFold(B));
      ++Blocks;
    }
  }
  EXPECT_EQ(Folds.size(), Blocks);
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
// Skips one call in a hundred (never one of the last): its block keeps what was there.
void SkipsOneInAHundred(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                        TsdIntArray64& Wrksp) {
  if (gCall++ % 100 != 50) InverseDCT_Ref_Pas_1_a(Coef, Quant, Sample, Wrksp);
}
// Computes the data set as published, not the call's varied input: a table of answers.
const std::vector<TData>* gPublished = nullptr;
void AnswersThePublishedData(TsdCoefBlock&, TsdIntArray64&, TsdSampleBlock& Sample,
                             TsdIntArray64& Wrksp) {
  TData D = (*gPublished)[static_cast<size_t>(gCall++ % gPublished->size())];
  InverseDCT_Ref_Pas_1_a(D.Coef, D.Quant, Sample, Wrksp);
}
// Batches its work: keeps each call's input and writes the samples of sixteen calls at once,
// the last batch at the run's last call. Every block ends up the reference's for the input
// that call got, but written after later calls were given theirs.
struct TDeferred {
  TsdCoefBlock Coef;
  TsdIntArray64 Quant;
  uint8_t* Sample;
};
std::vector<TDeferred> gBatch;
uint64_t gRunCalls = 0;
void WritesSixteenAtOnce(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                         TsdIntArray64& Wrksp) {
  TDeferred D;
  std::memcpy(D.Coef, Coef, sizeof Coef);
  std::memcpy(D.Quant, Quant, sizeof Quant);
  D.Sample = Sample;
  gBatch.push_back(D);
  if (gBatch.size() < 16 && ++gCall < gRunCalls) return;
  for (TDeferred& B : gBatch)
    InverseDCT_Ref_Pas_1_a(B.Coef, B.Quant, *reinterpret_cast<TsdSampleBlock*>(B.Sample), Wrksp);
  gBatch.clear();
}
// The whole run in its first call, in its own order: each data set once, its hundred signed
// copies together, with the masks the seed alone gives (it reads the run's seed, as a kernel
// in the runner can). Later calls do nothing.
uint64_t gSeed = 0;
uint8_t* gLog = nullptr;
void WholeRunInItsFirstCall(TsdCoefBlock&, TsdIntArray64&, TsdSampleBlock&, TsdIntArray64& Wrksp) {
  if (gCall++ != 0) return;
  const size_t Count = gPublished->size();
  for (size_t N = 0; N < Count; ++N) {
    for (uint64_t Pass = 0; Pass < MAXNOOFRUNSSUB1; ++Pass) {
      TData D = (*gPublished)[N];
      const uint64_t Call = Pass * Count + N;
      VaryCoefficients((*gPublished)[N].Coef, VariationMask(gSeed, Call), D.Coef);
      InverseDCT_Ref_Pas_1_a(D.Coef, D.Quant, *reinterpret_cast<TsdSampleBlock*>(gLog + 64 * Call),
                             Wrksp);
    }
  }
}

class TimedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gSeen.clear();
    gCall = 0;
    gPublished = &Sets;
    gRunCalls = CallsPerRun(Sets.size());
  }
  std::string RunAndCheck(TIDCTFunction Kernel, uint64_t Seed, uint32_t Checks, uint64_t Secret) {
    Log.assign(static_cast<size_t>(CallsPerRun(Sets.size())), {});
    gCall = 0;
    gBatch.clear();
    gSeed = Seed;
    gLog = Log.data()->Sample;
    TsdIntArray64 Wrksp{};
    TimedRun<TData>(Kernel, Sets, Seed, &Log.data()->Sample, Wrksp);
    return Check(Seed, ChooseCheckedCalls(Log.size(), Checks, Secret));
  }
  std::string Check(uint64_t Seed, const std::vector<uint64_t>& Calls) const {
    const TSampleLogView View{Log.data()->Sample, Log.size()};
    return CheckTimedRun<TData>(Sets, Seed, View, Calls, Reference, 1);
  }
  struct TBlock {
    TsdSampleBlock Sample;
  };
  std::vector<TData> Sets = MakeSets(20);
  std::vector<TBlock> Log;
};

TEST_F(TimedRunTest, EachCallsInputFollowsFromTheSamplesOfTheCallEightBefore) {
  EXPECT_EQ(RunAndCheck(Recording, 42, CHECKEDCALLSPERRUN, 5), "");
  ASSERT_EQ(gSeen.size(), CallsPerRun(Sets.size()));
  for (size_t C = 0; C < gSeen.size(); ++C) {
    TsdCoefBlock Expected;
    const TsdSampleBlock* Earlier =
        C >= CHAINLAG ? &Log[static_cast<size_t>(C - CHAINLAG)].Sample : nullptr;
    VaryCoefficients(Sets[C % Sets.size()].Coef, ChainedMask(42, C, Earlier), Expected);
    ASSERT_TRUE(std::equal(gSeen[C].begin(), gSeen[C].end(), Expected)) << C;
  }
  // Each set is seen with other signs from pass to pass.
  EXPECT_NE(gSeen[0], gSeen[Sets.size()]);
  // Every call checked: an honest run follows the chain throughout.
  std::vector<uint64_t> All(Log.size());
  for (size_t C = 0; C < All.size(); ++C) All[C] = C;
  EXPECT_EQ(Check(42, All), "");
}

TEST_F(TimedRunTest, TheChecksFindEveryRunNotComputedInTheProgramsOrder) {
  // 2,000 calls with 20 skipped; 20,000 checks drawn over them find the first for certain.
  EXPECT_EQ(RunAndCheck(SkipsOneInAHundred, 1, 20000, 9),
            "computed other samples while timed (pass 3, data set 10)");
  EXPECT_TRUE(RunAndCheck(AnswersThePublishedData, 2, CHECKEDCALLSPERRUN, 9)
                  .starts_with("the last calls of its timed run hold other samples (pass 100, "));
  // Right samples for the inputs it was given, written after the calls eight later had
  // theirs: those calls' inputs follow from no samples the log holds.
  EXPECT_TRUE(RunAndCheck(WritesSixteenAtOnce, 3, CHECKEDCALLSPERRUN, 9)
                  .starts_with("the last calls of its timed run hold other samples (pass 100, "));
  EXPECT_TRUE(RunAndCheck(WholeRunInItsFirstCall, 4, CHECKEDCALLSPERRUN, 9)
                  .starts_with("the last calls of its timed run hold other samples (pass 100, "));
  // Even a log whose last calls were made right: its other calls are checked at random.
  std::vector<uint64_t> All(Log.size());
  for (size_t C = 0; C < All.size(); ++C) All[C] = C;
  RunAndCheck(Reference, 5, 0, 0);
  Log[Sets.size() * 37 + 3].Sample[10] ^= 4;
  EXPECT_EQ(Check(5, All), "computed other samples while timed (pass 38, data set 3)");
  // A run that stopped early leaves the rest of its log as it was: its last calls say so.
  RunAndCheck(Reference, 6, 0, 0);
  std::fill(Log.begin() + static_cast<std::ptrdiff_t>(Log.size() / 2), Log.end(), TBlock{});
  EXPECT_EQ(Check(6, {}),
            "the last calls of its timed run hold other samples (pass 100, data "
            "set 12)");
  // A log shorter than the run is unfinished where it ends.
  const TSampleLogView Short{Log.data()->Sample, 30};
  EXPECT_EQ(CheckTimedRun<TData>(Sets, 6, Short, {}, Reference, 1),
            "the last calls of its timed run hold other samples (pass 2, data set 10)");
}

}  // namespace
}  // namespace trelvik
