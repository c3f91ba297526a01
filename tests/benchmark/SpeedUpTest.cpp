#include "benchmark/SpeedUp.h"

#include <gtest/gtest.h>

#include <vector>

namespace trelvik {
namespace {

std::vector<double> Scaled(double Factor, std::vector<double> V) {
  for (double& X : V) X *= Factor;
  return V;
}

TEST(SpeedUpTest, RatioOfMediansWithTheIntervalBothMediansAllow) {
  // Ten values 1..10 in shuffled order: the median is 5.5 and its 97.5% interval x(2)..x(9).
  const std::vector<double> Ten = {7, 2, 9, 4, 1, 10, 3, 8, 6, 5};
  const std::optional<TSpeedUp> S = SpeedUpOver(Ten, Scaled(3, Ten));
  ASSERT_TRUE(S);
  EXPECT_DOUBLE_EQ(S->Value, 3);
  ASSERT_TRUE(S->Low && S->High);
  EXPECT_DOUBLE_EQ(*S->Low, 3.0 * 2 / 9);   // the reference at its fastest, the kernel slowest
  EXPECT_DOUBLE_EQ(*S->High, 3.0 * 9 / 2);  // and the other way round
  EXPECT_EQ(FormatSpeedUp(*S), "x3.00 [0.67, 13.50]");

  // Six samples reach 95% for one median but not 97.5%: the pair has no interval then.
  const std::vector<double> Six = {1, 2, 3, 4, 5, 6};
  const std::optional<TSpeedUp> Short = SpeedUpOver(Six, Ten);
  ASSERT_TRUE(Short);
  EXPECT_DOUBLE_EQ(Short->Value, 5.5 / 3.5);
  EXPECT_FALSE(Short->Low || Short->High);
  EXPECT_EQ(FormatSpeedUp(*Short), "x1.57");

  // A benchmark's single ns/block on each side: the ratio alone.
  const std::optional<TSpeedUp> One = SpeedUpOver(std::vector<double>{20}, std::vector<double>{50});
  ASSERT_TRUE(One);
  EXPECT_DOUBLE_EQ(One->Value, 2.5);
  EXPECT_FALSE(One->Low);
}

TEST(SpeedUpTest, NoFigureWithoutTwoPositiveMedians) {
  const std::vector<double> Some = {1, 2, 3};
  EXPECT_FALSE(SpeedUpOver({}, Some));
  EXPECT_FALSE(SpeedUpOver(Some, {}));
  EXPECT_FALSE(SpeedUpOver(std::vector<double>{0, 0, 1}, Some));
  EXPECT_FALSE(SpeedUpOver(Some, std::vector<double>{-1, -2, -3}));
}

TEST(SpeedUpTest, GeometricMeanOfMachinesWithTheirIntervalsInLogSpace) {
  const std::vector<TSpeedUp> Two = {{2, 1, 4}, {8, 4, 16}};
  const std::optional<TSpeedUp> G = GeometricMeanSpeedUp(Two);
  ASSERT_TRUE(G);
  EXPECT_DOUBLE_EQ(G->Value, 4);
  EXPECT_DOUBLE_EQ(*G->Low, 2);
  EXPECT_DOUBLE_EQ(*G->High, 8);
  // One machine: its own figure.
  const std::optional<TSpeedUp> Alone = GeometricMeanSpeedUp(std::vector<TSpeedUp>{{1.5, 1.2, 2}});
  EXPECT_DOUBLE_EQ(Alone->Value, 1.5);
  EXPECT_DOUBLE_EQ(*Alone->Low, 1.2);
  // A machine without an interval leaves the mean without one.
  const std::optional<TSpeedUp> Part =
      GeometricMeanSpeedUp(std::vector<TSpeedUp>{{2, 1, 4}, {8, {}, {}}});
  EXPECT_DOUBLE_EQ(Part->Value, 4);
  EXPECT_FALSE(Part->Low || Part->High);
  EXPECT_FALSE(GeometricMeanSpeedUp({}));
}

TEST(SpeedUpTest, RankNumbersShareATieAndCountItAfterwards) {
  TRanking R;
  for (const bool Tie : {false, true, false, true, true, false})
    R.Entries.push_back({0, 0, Tie, 0, Tie ? 0.5 : 0.001, TUTestMethod::Exact});
  EXPECT_EQ(RankNumbers(R), (std::vector<int>{1, 1, 3, 3, 3, 6}));
  EXPECT_TRUE(RankNumbers(TRanking{}).empty());
}

}  // namespace
}  // namespace trelvik
