#include "app/RunSummary.h"

#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "benchmark/SpeedUp.h"
#include "idct/KernelModules.h"

namespace trelvik {

std::string ReferenceKernelName() {
  return ReferenceKernels().front().Name;
}

std::string ValidationSummary(const std::vector<TReportRecord>& Records) {
  int Passed = 0, Failed = 0;
  for (const TReportRecord& R : Records)
    if (R.Kind == TReportKind::Verdict) ++(R.Passed ? Passed : Failed);
  return std::to_string(Passed) + " passed, " + std::to_string(Failed) + " failed";
}

std::string BenchmarkSummary(const std::vector<TReportRecord>& Records,
                             const std::string& Reference) {
  // Each kernel's runs: their scores and, where every run has one, their times per block.
  struct TRuns {
    std::vector<double> Scores, Ns;
    bool AllNs = true;
  };
  std::map<std::string, TRuns> Runs;
  const TReportRecord* Fastest = nullptr;  // the best score, the report's first line
  for (const TReportRecord& R : Records) {
    if (R.Kind != TReportKind::Score) continue;
    TRuns& K = Runs[R.FunctionName];
    K.Scores.push_back(R.Score);
    if (R.NsPerBlock)
      K.Ns.push_back(*R.NsPerBlock);
    else
      K.AllNs = false;
    if (Fastest == nullptr || R.Score < Fastest->Score) Fastest = &R;
  }
  if (Fastest == nullptr) return {};
  std::string Text = "Fastest: " + Fastest->FunctionName;
  const auto Ref = Runs.find(Reference);
  if (Ref == Runs.end()) return Text;
  const TRuns& Own = Runs.at(Fastest->FunctionName);
  // Times per block are finer than whole-number scores; scores serve when a run lacks them.
  const bool Ns = Own.AllNs && Ref->second.AllNs;
  const std::optional<TSpeedUp> S =
      Ns ? SpeedUpOver(Own.Ns, Ref->second.Ns) : SpeedUpOver(Own.Scores, Ref->second.Scores);
  if (!S) return Text;
  if (!S->Low || !S->High)
    return Text + ", " + FormatSpeedUp(*S) +
           " against the reference (too few runs for an interval)";
  if (*S->Low <= 1 && 1 <= *S->High)
    return Text + ", within noise of the reference (" + FormatSpeedUp(*S) + ")";
  return Text + ", " + FormatSpeedUp(*S) + " against the reference";
}

}  // namespace trelvik
