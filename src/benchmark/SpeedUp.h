#pragma once
// The one speed-up of this program: a kernel's against the reference timed on the same
// machine, with its interval, and the rank numbers of a ranking. The timing table, the report,
// the status bar and the leaderboard all call these, so one measurement shows one figure and
// one rank wherever it appears.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "benchmark/Statistics.h"

namespace trelvik {

// The level of the speed-up's interval: each median's own interval is taken at
// 1 - (1 - SPEEDUPLEVEL) / 2, so both hold together at SPEEDUPLEVEL at least.
inline constexpr double SPEEDUPLEVEL = 0.95;

struct TSpeedUp {
  double Value = 0;  // the reference's median time over the kernel's: 2 = twice as fast
  // [the fastest the reference may be over the slowest the kernel may be, the other way round];
  // empty when either sample is too small for its median's interval to reach its level.
  std::optional<double> Low, High;
};

// From the kernel's and the reference's samples (ns/block) on one machine. Empty when either is
// empty or a median is not positive. A single figure each (a benchmark's ns/block) gives the
// ratio without an interval.
std::optional<TSpeedUp> SpeedUpOver(std::span<const double> Kernel,
                                    std::span<const double> Reference);

// The speed-ups of one kernel on several machines as one figure: their geometric mean, with the
// interval the per-machine intervals allow for it (the geometric means of their ends, from the
// log-ratios). No interval when any machine has none. Empty for no machines.
std::optional<TSpeedUp> GeometricMeanSpeedUp(std::span<const TSpeedUp> PerMachine);

// "x3.55 [3.37, 3.73]", or "x3.55" without an interval.
std::string FormatSpeedUp(const TSpeedUp& S);

// The rank of each entry of a ranking, in its order: 1 for the fastest, an entry tied with the
// one before shares its rank, the next one after a tie counts the tied ones (1, 1, 3).
std::vector<int> RankNumbers(const TRanking& Ranking);

}  // namespace trelvik
