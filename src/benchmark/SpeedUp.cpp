/*
 * Divides the reference's median time by the kernel's, averages such ratios over machines, and
 * derives rank numbers from a ranking. GeometricMeanSpeedUp works on logarithms, so it relies on
 * the positive Value that SpeedUpOver ensures. FormatSpeedUp prints the result of either.
 */
#include "benchmark/SpeedUp.h"

#include <cmath>
#include <cstdio>

namespace trelvik {

std::optional<TSpeedUp> SpeedUpOver(std::span<const double> Kernel,
                                    std::span<const double> Reference) {
  if (Kernel.empty() || Reference.empty()) return std::nullopt;
  const double K = Median(Kernel), R = Median(Reference);
  // Written as !(K > 0) so that NaN is refused too.
  if (!(K > 0) || !(R > 0) || !std::isfinite(K) || !std::isfinite(R)) return std::nullopt;
  TSpeedUp S;
  S.Value = R / K;
  // Each is 0.975. Six samples cover at most 0.96875 and seven 0.984375, so both sides need at
  // least seven for an interval.
  const double Each = 1 - (1 - SPEEDUPLEVEL) / 2;
  const TMedianInterval KI = MedianConfidenceInterval(Kernel, Each);
  const TMedianInterval RI = MedianConfidenceInterval(Reference, Each);
  if (KI.ReachesLevel && RI.ReachesLevel && KI.Low > 0) {
    S.Low = RI.Low / KI.High;
    S.High = RI.High / KI.Low;
  }
  return S;
}

std::optional<TSpeedUp> GeometricMeanSpeedUp(std::span<const TSpeedUp> PerMachine) {
  if (PerMachine.empty()) return std::nullopt;
  double LogValue = 0, LogLow = 0, LogHigh = 0;
  bool Interval = true;
  for (const TSpeedUp& S : PerMachine) {
    LogValue += std::log(S.Value);
    if (S.Low && S.High) {
      LogLow += std::log(*S.Low);
      LogHigh += std::log(*S.High);
    } else {
      Interval = false;
    }
  }
  const double N = static_cast<double>(PerMachine.size());
  TSpeedUp G;
  G.Value = std::exp(LogValue / N);
  if (Interval) {
    G.Low = std::exp(LogLow / N);
    G.High = std::exp(LogHigh / N);
  }
  return G;
}

std::string FormatSpeedUp(const TSpeedUp& S) {
  char Text[96];
  if (S.Low && S.High)
    std::snprintf(Text, sizeof Text, "x%.2f [%.2f, %.2f]", S.Value, *S.Low, *S.High);
  else
    std::snprintf(Text, sizeof Text, "x%.2f", S.Value);
  return Text;
}

std::vector<int> RankNumbers(const TRanking& Ranking) {
  std::vector<int> Ranks;
  // A new rank comes from the position, not the last rank: with only the second of three entries
  // tied, the result is 1, 1, 3.
  for (size_t I = 0; I < Ranking.Entries.size(); ++I)
    Ranks.push_back(I > 0 && Ranking.Entries[I].TieWithPrevious ? Ranks.back()
                                                                : static_cast<int>(I + 1));
  return Ranks;
}

}  // namespace trelvik
