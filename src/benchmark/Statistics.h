#pragma once
// Distribution-free statistics of repeated timings: median, spread, a confidence interval of
// the median, the Mann-Whitney U test and a ranking that says "tie" where two kernels cannot
// be told apart. Timings are skewed (a disturbed run is only ever slower), so everything here
// works on ranks and order statistics, never on means and normal errors.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace trelvik {

// The middle value; the mean of the two middle values for an even count. NaN when empty.
double Median(std::span<const double> Sample);

// Median of |x - median|, raw: NOT scaled by 1.4826. Multiply by 1.4826 for an estimate of
// the standard deviation of normal data; timings are not normal, so the raw value is shown.
// NaN when empty.
double MedianAbsoluteDeviation(std::span<const double> Sample);

// [Low, High] = [x(K), x(N - K + 1)] of the sorted sample, with K the largest order for which
// P(K <= B <= N - K) >= the level asked for, B ~ Binomial(N, 1/2): the probability that the
// true median lies between the two order statistics, whatever the distribution. Coverage is
// that probability, exact; for N = 10 the interval is x(2)..x(9) with coverage
// 1 - 22/1024 = 0.978515625. Below N = 6 even [min, max] covers less than 95%
// (N = 5: 0.9375); then the interval is [min, max] and ReachesLevel is false.
struct TMedianInterval {
  double Low = 0;
  double High = 0;
  double Coverage = 0;
  size_t LowOrder = 0;  // K, counted from 1 (0 for an empty sample)
  size_t HighOrder = 0;
  bool ReachesLevel = false;
};
TMedianInterval MedianConfidenceInterval(std::span<const double> Sample, double Level = 0.95);

// Samples up to this size on both sides, without ties, get the exact distribution of U.
constexpr size_t UTESTEXACTLIMIT = 50;

enum class TUTestMethod {
  Exact,   // the exact null distribution of U (no ties, both sides <= UTESTEXACTLIMIT)
  Normal,  // normal approximation with tie correction and continuity correction
};

struct TUTestResult {
  // Pairs (x, y) with x > y, a tie counting one half; the other side's U is NX * NY - UX.
  // UX = 0 means every x is below every y.
  double UX = 0;
  double P = 1;  // two-sided
  TUTestMethod Method = TUTestMethod::Exact;
};

// The two-sided Mann-Whitney U test of "X and Y come from the same distribution". An empty
// side gives P = 1. When every value is the same the variance is zero and P is 1.
TUTestResult MannWhitneyU(std::span<const double> X, std::span<const double> Y);

// 2 / C(NX + NY, NX): the smallest two-sided p the exact test can give, reached only by two
// fully separated samples. For 10 per side 2 / 184756 = 1.0825e-5; for 3 per side 0.1, so
// three repetitions can never show a difference at 5%.
double SmallestTwoSidedP(size_t NX, size_t NY);

struct TRankedEntry {
  size_t Index = 0;  // into the samples passed in
  double Median = 0;
  // Against the entry ranked just before (all false / 0 / 1 for the first entry).
  bool TieWithPrevious = false;
  double RelativeDifference = 0;  // (median - previous median) / previous median
  double P = 1;
  TUTestMethod Method = TUTestMethod::Exact;
};

struct TRanking {
  std::vector<TRankedEntry> Entries;  // fastest (smallest median) first
  double Alpha = 0.05;
  // The smallest RelativeDifference among neighbours the test called significant (p < Alpha):
  // the finest difference this measurement resolved. Empty when none was significant.
  std::optional<double> Resolution;
};

// Sorts the samples by median, smallest first (equal medians keep their order), and tests each
// neighbour pair: p >= Alpha marks the pair a tie.
TRanking RankByMedian(std::span<const std::vector<double>> Samples, double Alpha = 0.05);

// Two rankings of the same kernels agree up to ties when no pair is called significant in
// opposite directions: for every pair A, B with A significantly faster than B in one ranking,
// B is not significantly faster than A in the other. Within one ranking, A is significantly
// faster than B when a significant (non-tie) step lies between them.
bool RankingsAgreeUpToTies(const TRanking& First, const TRanking& Second);

}  // namespace trelvik
