#pragma once
// What changed between two sets of runs, kernel by kernel: the old and new median ns/block, the
// change in percent and the Mann-Whitney U test's p where both sides have repeated timings, so
// "faster" is a test's answer and not a glance. trelvik-measure diff and the service's /diff
// show the same table.

#include <optional>
#include <string>
#include <vector>

#include "results/ResultsFile.h"

namespace trelvik {

struct TKernelChange {
  std::string Name;
  std::optional<double> OldNs, NewNs;   // median of repeated timings, else the run's ns/block
  std::optional<double> ChangePercent;  // (new - old) / old
  std::optional<double> P;              // only where both sides have samples
  bool Significant = false;             // P below alpha
};

// Per kernel the latest figure of each side (runs in order, the later winning), kernels in
// order of first appearance, old side first.
std::vector<TKernelChange> DiffRuns(const std::vector<TRunResult>& Old,
                                    const std::vector<TRunResult>& New, double Alpha = 0.05);

// The table as aligned text or as Markdown (names escaped). A change the test does not call
// significant shows "~" after its figure.
std::string DiffTable(const std::vector<TKernelChange>& Changes, bool Markdown);

// Figures as the tables show them: "12.34", "+5.1%", "0.0021".
std::string FormatNs(const std::optional<double>& Ns);
std::string FormatChange(const TKernelChange& C);
std::string FormatP(const std::optional<double>& P);

}  // namespace trelvik
