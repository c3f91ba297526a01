#include "benchmark/Statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace trelvik {
namespace {

TEST(MedianTest, MedianAndRawMadOfSmallSamples) {
  struct TCase {
    std::vector<double> Sample;
    double Median;
    double Mad;
  };
  const TCase Cases[] = {
      {{3, 1, 2}, 2, 1},              // odd count, unsorted
      {{4, 1, 3, 2}, 2.5, 1},         // even count: mean of the middle two
      {{1, 1, 2, 2, 4, 6, 9}, 2, 1},  // deviations 1 1 0 0 2 4 7: unscaled
      {{5}, 5, 0},                    // one value
      {{10, 10, 10, 1000}, 10, 0},    // an outlier moves neither
  };
  for (const TCase& C : Cases) {
    EXPECT_DOUBLE_EQ(Median(C.Sample), C.Median);
    EXPECT_DOUBLE_EQ(MedianAbsoluteDeviation(C.Sample), C.Mad);
  }
  EXPECT_TRUE(std::isnan(Median({})));
  EXPECT_TRUE(std::isnan(MedianAbsoluteDeviation({})));
}

TEST(MedianConfidenceIntervalTest, OrderStatisticsAndTheirExactBinomialCoverage) {
  struct TCase {
    size_t N;
    size_t LowOrder;
    double Coverage;
    bool ReachesLevel;
  };
  const TCase Cases[] = {
      {10, 2, 1 - 22.0 / 1024, true},  // P(B <= 1) = 11 / 1024
      // C(20, 0..5) sum to 21700; the next order would cover only 0.885.
      {20, 6, 1 - 2 * 21700.0 / 1048576, true},
      {6, 1, 1 - 2.0 / 64, true},   // the smallest sample that reaches 95%
      {5, 1, 1 - 2.0 / 32, false},  // [min, max] covers only 93.75%
      {1, 1, 0, false},
  };
  for (const TCase& C : Cases) {
    // Values 10 * (order) in reverse, so a missing sort shows.
    std::vector<double> Sample;
    for (size_t I = C.N; I >= 1; --I) Sample.push_back(10.0 * static_cast<double>(I));
    const TMedianInterval I = MedianConfidenceInterval(Sample);
    SCOPED_TRACE(C.N);
    EXPECT_EQ(I.LowOrder, C.LowOrder);
    EXPECT_EQ(I.HighOrder, C.N - C.LowOrder + 1);
    EXPECT_DOUBLE_EQ(I.Low, 10.0 * static_cast<double>(C.LowOrder));
    EXPECT_DOUBLE_EQ(I.High, 10.0 * static_cast<double>(C.N - C.LowOrder + 1));
    EXPECT_NEAR(I.Coverage, C.Coverage, 1e-12);
    EXPECT_EQ(I.ReachesLevel, C.ReachesLevel);
  }
  // A lower level narrows the interval: for 10 values at 80%, x(3)..x(8) covers 0.891.
  const std::vector<double> Ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(MedianConfidenceInterval(Ten, 0.8).LowOrder, 3u);
}

std::vector<double> Range(double From, int Count, double Step = 1) {
  std::vector<double> V;
  for (int I = 0; I < Count; ++I) V.push_back(From + Step * I);
  return V;
}

TEST(MannWhitneyUTest, SamplesWithKnownAnswers) {
  struct TCase {
    const char* Name;
    std::vector<double> X, Y;
    double UX;
    double P;
    TUTestMethod Method;
  };
  const TCase Cases[] = {
      // Only one of C(20, 10) arrangements is this extreme on each side.
      {"separated, X below", Range(1, 10), Range(11, 10), 0, 2.0 / 184756, TUTestMethod::Exact},
      {"separated, X above", Range(11, 10), Range(1, 10), 100, 2.0 / 184756, TUTestMethod::Exact},
      // By hand: of the C(7, 3) = 35 placements of X, only {1,2,3} has U = 0 and {1,2,4} U = 1.
      {"textbook", {1, 2, 4}, {3, 5, 6, 7}, 1, 4.0 / 35, TUTestMethod::Exact},
      // Equal samples tie everywhere: U sits at its mean.
      {"identical", Range(1, 10), Range(1, 10), 50, 1, TUTestMethod::Normal},
      {"all one value", {7, 7, 7}, {7, 7}, 3, 1, TUTestMethod::Normal},
      // 60 per side is past the exact limit: evens against odds, UX = 0 + 1 + ... + 59 = 1770,
      // mean 1800, variance 60 * 60 * 121 / 12 = 36300; z = 29.5 / sqrt(36300).
      {"large, interleaved", Range(0, 60, 2), Range(1, 60, 2), 1770,
       std::erfc(29.5 / std::sqrt(36300.0) / std::sqrt(2.0)), TUTestMethod::Normal},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TUTestResult R = MannWhitneyU(C.X, C.Y);
    EXPECT_DOUBLE_EQ(R.UX, C.UX);
    EXPECT_NEAR(R.P, C.P, 1e-12 + 1e-9 * C.P);
    EXPECT_EQ(R.Method, C.Method);
  }
  EXPECT_EQ(MannWhitneyU({}, Range(1, 3)).P, 1);
}

TEST(MannWhitneyUTest, TiesUseTheNormalApproximationWithTieAndContinuityCorrection) {
  // Pooled and sorted: 1x 2x 2x 2y 3x 3y 3y 4y 5y. Mid-ranks 1, 3, 3, 3, 6, 6, 6, 8, 9, so
  // X's rank sum is 1 + 3 + 3 + 6 = 13 and UX = 13 - 4 * 5 / 2 = 3 (by pairs: the two 2's tie
  // one y each, the 3 beats one y and ties two). Two tie groups of 3: sum of t^3 - t = 48.
  const double Mean = 4 * 5 / 2.0;
  const double Variance = 4 * 5 / 12.0 * ((9 + 1) - 48 / (9.0 * 8));
  const double Z = (std::fabs(3 - Mean) - 0.5) / std::sqrt(Variance);
  const double Expected = std::erfc(Z / std::sqrt(2.0));  // 0.0993
  const TUTestResult R =
      MannWhitneyU(std::vector<double>{1, 2, 2, 3}, std::vector<double>{2, 3, 3, 4, 5});
  EXPECT_DOUBLE_EQ(R.UX, 3);
  EXPECT_EQ(R.Method, TUTestMethod::Normal);
  EXPECT_NEAR(R.P, Expected, 1e-12);
  EXPECT_NEAR(R.P, 0.0993422, 1e-6);
}

// Every arrangement of NX x's among NX + NY places, counted: the exact p must match.
TEST(MannWhitneyUTest, ExactPMatchesCountingEveryArrangement) {
  const std::pair<size_t, size_t> Sizes[] = {{1, 7}, {3, 3}, {4, 5}, {6, 6}, {7, 2}};
  for (const auto& [NX, NY] : Sizes) {
    const size_t N = NX + NY;
    std::vector<unsigned> Masks;
    std::vector<double> Counts(NX * NY + 1, 0);
    for (unsigned Mask = 0; Mask < (1u << N); ++Mask) {
      if (static_cast<size_t>(__builtin_popcount(Mask)) != NX) continue;
      size_t U = 0, YsBelow = 0;
      for (size_t Pos = 0; Pos < N; ++Pos) {
        if (Mask & (1u << Pos))
          U += YsBelow;
        else
          ++YsBelow;
      }
      Counts[U] += 1;
      Masks.push_back(Mask);
    }
    for (unsigned Mask : Masks) {
      std::vector<double> X, Y;
      for (size_t Pos = 0; Pos < N; ++Pos)
        ((Mask & (1u << Pos)) ? X : Y).push_back(static_cast<double>(Pos));
      const TUTestResult R = MannWhitneyU(X, Y);
      const auto U = static_cast<size_t>(R.UX);
      double Below = 0, Above = 0;
      for (size_t V = 0; V <= NX * NY; ++V) (V <= U ? Below : Above) += Counts[V];
      Above += Counts[U];
      const double Expected =
          std::min(1.0, 2 * std::min(Below, Above) / static_cast<double>(Masks.size()));
      ASSERT_EQ(R.Method, TUTestMethod::Exact);
      ASSERT_NEAR(R.P, Expected, 1e-12) << NX << "x" << NY << " mask " << Mask;
    }
  }
}

TEST(MannWhitneyUTest, SmallestTwoSidedP) {
  EXPECT_DOUBLE_EQ(SmallestTwoSidedP(10, 10), 2.0 / 184756);
  EXPECT_DOUBLE_EQ(SmallestTwoSidedP(4, 4), 2.0 / 70);
  EXPECT_DOUBLE_EQ(SmallestTwoSidedP(3, 3), 0.1);
  EXPECT_DOUBLE_EQ(SmallestTwoSidedP(1, 1), 1);
  // It is what the test gives for fully separated samples.
  EXPECT_DOUBLE_EQ(MannWhitneyU(Range(1, 4), Range(5, 4)).P, SmallestTwoSidedP(4, 4));
}

TEST(RankByMedianTest, SortsByMedianAndMarksTiesBetweenNeighbours) {
  // A and B interleave (a tie); C lies far above both. Given in the order C, A, B.
  const std::vector<std::vector<double>> Samples = {Range(100, 10), Range(10, 10), Range(10.5, 10)};
  const TRanking R = RankByMedian(Samples);
  ASSERT_EQ(R.Entries.size(), 3u);
  EXPECT_EQ(R.Entries[0].Index, 1u);
  EXPECT_EQ(R.Entries[1].Index, 2u);
  EXPECT_EQ(R.Entries[2].Index, 0u);
  EXPECT_FALSE(R.Entries[0].TieWithPrevious);
  EXPECT_TRUE(R.Entries[1].TieWithPrevious);
  EXPECT_GT(R.Entries[1].P, 0.05);
  EXPECT_FALSE(R.Entries[2].TieWithPrevious);
  EXPECT_DOUBLE_EQ(R.Entries[2].P, 2.0 / 184756);
  EXPECT_DOUBLE_EQ(R.Entries[2].RelativeDifference, (104.5 - 15.0) / 15.0);
  ASSERT_TRUE(R.Resolution.has_value());
  EXPECT_DOUBLE_EQ(*R.Resolution, (104.5 - 15.0) / 15.0);

  // Alpha is the caller's: below the smallest p everything is a tie and nothing is resolved.
  const TRanking Strict = RankByMedian(Samples, 1e-6);
  EXPECT_TRUE(Strict.Entries[2].TieWithPrevious);
  EXPECT_FALSE(Strict.Resolution.has_value());
}

TEST(RankByMedianTest, ResolutionIsTheSmallestSignificantStep) {
  // Steps of 1% (separated: significant), 0.1% (overlapping: a tie) and 5% (significant).
  auto Around = [](double Centre, double Spread) {
    std::vector<double> V;
    for (int I = 0; I < 10; ++I) V.push_back(Centre * (1 + Spread * (I - 4.5) / 10));
    return V;
  };
  const std::vector<std::vector<double>> Samples = {Around(100, 0.001), Around(101, 0.001),
                                                    Around(101.1, 0.01), Around(106.155, 0.001)};
  const TRanking R = RankByMedian(Samples);
  ASSERT_EQ(R.Entries.size(), 4u);
  EXPECT_FALSE(R.Entries[1].TieWithPrevious);
  EXPECT_TRUE(R.Entries[2].TieWithPrevious);
  EXPECT_FALSE(R.Entries[3].TieWithPrevious);
  ASSERT_TRUE(R.Resolution.has_value());
  EXPECT_NEAR(*R.Resolution, 0.01, 1e-9);
}

TEST(RankByMedianTest, EqualMediansKeepTheirOrder) {
  const std::vector<std::vector<double>> Samples = {{2, 2, 2}, {1, 1, 1}, {2, 2, 2}};
  const TRanking R = RankByMedian(Samples);
  EXPECT_EQ(R.Entries[0].Index, 1u);
  EXPECT_EQ(R.Entries[1].Index, 0u);
  EXPECT_EQ(R.Entries[2].Index, 2u);
  EXPECT_TRUE(R.Entries[2].TieWithPrevious);
}

// A ranking of the given indices, fastest first; Ties[i] marks entry i as a tie with i - 1.
TRanking MakeRanking(std::vector<size_t> Order, std::vector<bool> Ties) {
  TRanking R;
  for (size_t I = 0; I < Order.size(); ++I) {
    TRankedEntry E;
    E.Index = Order[I];
    E.TieWithPrevious = I > 0 && Ties[I];
    R.Entries.push_back(E);
  }
  return R;
}

TEST(RankingsAgreeUpToTiesTest, OnlyOppositeSignificantOrdersDisagree) {
  struct TCase {
    const char* Name;
    TRanking First, Second;
    bool Agree;
  };
  const TCase Cases[] = {
      {"same", MakeRanking({0, 1, 2}, {0, 0, 0}), MakeRanking({0, 1, 2}, {0, 0, 0}), true},
      {"swapped within a tie", MakeRanking({0, 1, 2}, {0, 1, 0}), MakeRanking({1, 0, 2}, {0, 1, 0}),
       true},
      {"swapped, tie in one run only", MakeRanking({0, 1, 2}, {0, 0, 0}),
       MakeRanking({1, 0, 2}, {0, 1, 0}), true},
      {"swapped across a significant step", MakeRanking({0, 1, 2}, {0, 0, 0}),
       MakeRanking({1, 0, 2}, {0, 0, 0}), false},
      // 0 < 2 significantly in the first; in the second 2 comes first behind a real step.
      {"far pair reversed", MakeRanking({0, 1, 2}, {0, 1, 0}), MakeRanking({2, 0, 1}, {0, 0, 1}),
       false},
      {"different sizes", MakeRanking({0, 1}, {0, 0}), MakeRanking({0, 1, 2}, {0, 0, 0}), false},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(RankingsAgreeUpToTies(C.First, C.Second), C.Agree) << C.Name;
    EXPECT_EQ(RankingsAgreeUpToTies(C.Second, C.First), C.Agree) << C.Name;
  }
}

}  // namespace
}  // namespace trelvik
