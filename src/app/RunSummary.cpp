#include "app/RunSummary.h"

#include <cstdio>
#include <map>
#include <optional>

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
  // Each kernel's best run: the lowest score, with its time per block when it has one.
  struct TBest {
    double Score;
    std::optional<double> Ns;
  };
  std::map<std::string, TBest> Best;
  const TReportRecord* Fastest = nullptr;
  for (const TReportRecord& R : Records) {
    if (R.Kind != TReportKind::Score) continue;
    auto [At, New] = Best.try_emplace(R.FunctionName, TBest{R.Score, R.NsPerBlock});
    if (!New && R.Score < At->second.Score) At->second = {R.Score, R.NsPerBlock};
    if (Fastest == nullptr || R.Score < Fastest->Score) Fastest = &R;
  }
  if (Fastest == nullptr) return {};
  std::string Text = "Fastest: " + Fastest->FunctionName;
  const auto Ref = Best.find(Reference);
  const TBest& Own = Best.at(Fastest->FunctionName);
  if (Ref != Best.end()) {
    // Times per block are finer than whole-number scores; scores serve when one lacks them.
    const bool Ns = Ref->second.Ns && Own.Ns && *Own.Ns > 0;
    const double Ratio = Ns              ? *Ref->second.Ns / *Own.Ns
                         : Own.Score > 0 ? Ref->second.Score / Own.Score
                                         : 0;
    if (Ratio > 0) {
      char Figure[32];
      std::snprintf(Figure, sizeof Figure, "x%.2f", Ratio);
      Text += std::string(", ") + Figure + " against the reference";
    }
  }
  return Text;
}

}  // namespace trelvik
