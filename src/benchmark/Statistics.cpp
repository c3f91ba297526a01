#include "benchmark/Statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace trelvik {
namespace {

std::vector<double> Sorted(std::span<const double> Sample) {
  std::vector<double> S(Sample.begin(), Sample.end());
  std::sort(S.begin(), S.end());
  return S;
}

double MedianOfSorted(const std::vector<double>& S) {
  if (S.empty()) return std::numeric_limits<double>::quiet_NaN();
  const size_t Mid = S.size() / 2;
  return S.size() % 2 == 1 ? S[Mid] : (S[Mid - 1] + S[Mid]) / 2;
}

// P(B <= K) for B ~ Binomial(N, 1/2), summed in doubles: exact enough for the N of a timing.
double BinomialHalfCdf(size_t N, size_t K) {
  double Term = std::pow(0.5, static_cast<double>(N));  // C(N, 0) / 2^N
  double Sum = Term;
  for (size_t I = 1; I <= K; ++I) {
    Term *= static_cast<double>(N - I + 1) / static_cast<double>(I);
    Sum += Term;
  }
  return Sum;
}

// Number of arrangements of NX x's and NY y's with U = u, for u = 0 .. NX * NY, divided by
// C(NX + NY, NX). Built up one sample size at a time from the recurrence
// f(n, m, u) = f(n - 1, m, u - m) + f(n, m - 1, u), on probabilities so that nothing overflows:
// the last element in order is either an x (above all m y's) or a y (adding nothing).
std::vector<double> ExactUDistribution(size_t NX, size_t NY) {
  // Row[m][u] for the current n; n = 0 has U = 0 for every m.
  std::vector<std::vector<double>> Prev(NY + 1);
  for (size_t M = 0; M <= NY; ++M) Prev[M] = {1.0};
  for (size_t N = 1; N <= NX; ++N) {
    std::vector<std::vector<double>> Cur(NY + 1);
    Cur[0] = {1.0};
    for (size_t M = 1; M <= NY; ++M) {
      std::vector<double> Row(N * M + 1, 0.0);
      const double PLastIsX = static_cast<double>(N) / static_cast<double>(N + M);
      for (size_t U = 0; U < Prev[M].size(); ++U) Row[U + M] += PLastIsX * Prev[M][U];
      for (size_t U = 0; U < Cur[M - 1].size(); ++U) Row[U] += (1 - PLastIsX) * Cur[M - 1][U];
      Cur[M] = std::move(Row);
    }
    Prev = std::move(Cur);
  }
  return Prev[NY];
}

}  // namespace

double Median(std::span<const double> Sample) {
  return MedianOfSorted(Sorted(Sample));
}

double MedianAbsoluteDeviation(std::span<const double> Sample) {
  const double M = Median(Sample);
  std::vector<double> Dev(Sample.size());
  std::transform(Sample.begin(), Sample.end(), Dev.begin(),
                 [M](double V) { return std::fabs(V - M); });
  return Median(Dev);
}

TMedianInterval MedianConfidenceInterval(std::span<const double> Sample, double Level) {
  TMedianInterval I;
  const std::vector<double> S = Sorted(Sample);
  const size_t N = S.size();
  if (N == 0) return I;
  // The widest interval, [min, max], misses the median only when all N fall on one side.
  size_t K = 1;
  while (K + 1 <= N / 2 && 1 - 2 * BinomialHalfCdf(N, K) >= Level) ++K;
  I.LowOrder = K;
  I.HighOrder = N - K + 1;
  I.Low = S[K - 1];
  I.High = S[N - K];
  I.Coverage = 1 - 2 * BinomialHalfCdf(N, K - 1);
  I.ReachesLevel = I.Coverage >= Level;
  return I;
}

TUTestResult MannWhitneyU(std::span<const double> X, std::span<const double> Y) {
  TUTestResult R;
  const size_t NX = X.size(), NY = Y.size();
  if (NX == 0 || NY == 0) return R;

  // Mid-ranks of the pooled sample; the tie groups feed the variance correction.
  struct TItem {
    double Value;
    bool FromX;
  };
  std::vector<TItem> Pooled;
  Pooled.reserve(NX + NY);
  for (double V : X) Pooled.push_back({V, true});
  for (double V : Y) Pooled.push_back({V, false});
  std::sort(Pooled.begin(), Pooled.end(),
            [](const TItem& A, const TItem& B) { return A.Value < B.Value; });
  const size_t N = Pooled.size();
  double RankSumX = 0, TieSum = 0;
  for (size_t Start = 0; Start < N;) {
    size_t End = Start + 1;
    while (End < N && Pooled[End].Value == Pooled[Start].Value) ++End;
    const double MidRank = static_cast<double>(Start + 1 + End) / 2;  // ranks Start+1 .. End
    for (size_t I = Start; I < End; ++I)
      if (Pooled[I].FromX) RankSumX += MidRank;
    const double T = static_cast<double>(End - Start);
    TieSum += T * T * T - T;
    Start = End;
  }
  const double DX = static_cast<double>(NX), DY = static_cast<double>(NY);
  R.UX = RankSumX - DX * (DX + 1) / 2;

  if (TieSum == 0 && NX <= UTESTEXACTLIMIT && NY <= UTESTEXACTLIMIT) {
    R.Method = TUTestMethod::Exact;
    const std::vector<double> Dist = ExactUDistribution(NX, NY);
    const auto U = static_cast<size_t>(R.UX);  // whole without ties
    const double Below =
        std::accumulate(Dist.begin(), Dist.begin() + static_cast<long>(U) + 1, 0.0);
    const double Above = std::accumulate(Dist.begin() + static_cast<long>(U), Dist.end(), 0.0);
    R.P = std::min(1.0, 2 * std::min(Below, Above));
    return R;
  }

  R.Method = TUTestMethod::Normal;
  const double DN = DX + DY;
  const double Variance = DX * DY / 12 * ((DN + 1) - TieSum / (DN * (DN - 1)));
  if (Variance <= 0) return R;  // every value the same: nothing tells the samples apart
  const double Distance = std::max(0.0, std::fabs(R.UX - DX * DY / 2) - 0.5);
  R.P = std::min(1.0, std::erfc(Distance / std::sqrt(Variance) / std::sqrt(2.0)));
  return R;
}

double SmallestTwoSidedP(size_t NX, size_t NY) {
  // 1 / C(NX + NY, NX) as a running product, which stays within range.
  double Inverse = 1;
  for (size_t I = 1; I <= NX; ++I) Inverse *= static_cast<double>(I) / static_cast<double>(NY + I);
  return std::min(1.0, 2 * Inverse);
}

TRanking RankByMedian(std::span<const std::vector<double>> Samples, double Alpha) {
  TRanking R;
  R.Alpha = Alpha;
  for (size_t I = 0; I < Samples.size(); ++I) {
    TRankedEntry E;
    E.Index = I;
    E.Median = Median(Samples[I]);
    R.Entries.push_back(E);
  }
  std::stable_sort(
      R.Entries.begin(), R.Entries.end(),
      [](const TRankedEntry& A, const TRankedEntry& B) { return A.Median < B.Median; });
  for (size_t I = 1; I < R.Entries.size(); ++I) {
    TRankedEntry& E = R.Entries[I];
    const TRankedEntry& Prev = R.Entries[I - 1];
    const TUTestResult T = MannWhitneyU(Samples[Prev.Index], Samples[E.Index]);
    E.P = T.P;
    E.Method = T.Method;
    E.TieWithPrevious = T.P >= Alpha;
    E.RelativeDifference = (E.Median - Prev.Median) / Prev.Median;
    if (!E.TieWithPrevious && (!R.Resolution || E.RelativeDifference < *R.Resolution))
      R.Resolution = E.RelativeDifference;
  }
  return R;
}

namespace {

// Group number of each sample index: the count of significant steps before its place.
std::vector<size_t> GroupOfIndex(const TRanking& R, size_t Count) {
  std::vector<size_t> Group(Count, 0);
  size_t G = 0;
  for (const TRankedEntry& E : R.Entries) {
    if (!E.TieWithPrevious && &E != &R.Entries.front()) ++G;
    if (E.Index < Count) Group[E.Index] = G;
  }
  return Group;
}

}  // namespace

bool RankingsAgreeUpToTies(const TRanking& First, const TRanking& Second) {
  if (First.Entries.size() != Second.Entries.size()) return false;
  const size_t Count = First.Entries.size();
  const std::vector<size_t> A = GroupOfIndex(First, Count);
  const std::vector<size_t> B = GroupOfIndex(Second, Count);
  for (size_t I = 0; I < Count; ++I)
    for (size_t J = 0; J < Count; ++J)
      if (A[I] < A[J] && B[J] < B[I]) return false;
  return true;
}

}  // namespace trelvik
