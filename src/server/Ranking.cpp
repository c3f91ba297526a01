#include "server/Ranking.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "benchmark/SpeedUp.h"
#include "benchmark/Statistics.h"

namespace trelvik {
namespace {

constexpr double Alpha = 0.05;

struct TRow {
  std::string Name, Key, Origin;
  std::optional<bool> Passed;
  std::optional<double> Score, Median, Low, High, Speedup;
  std::vector<double> Samples;
  bool Checked = false;
  std::optional<bool> Conformance;
  int64_t RunId = 0;
  std::string Kind, Uploader, Time, Machine, Version, Target, Brand;
  bool Trusted = false;
  std::vector<std::string> Data;
};

std::optional<double> Num(const std::optional<std::string>& S) {
  if (!S) return std::nullopt;
  return std::stod(*S);
}

std::optional<bool> Flag(const std::optional<std::string>& S) {
  if (!S) return std::nullopt;
  return *S == "1";
}

std::vector<TRow> Rows(TDatabase& Db) {
  std::vector<TRow> Out;
  for (const TDbRow& R :
       Db.Query("SELECT k.name, k.kernel_key, k.origin, k.passed, k.score, k.median_ns,"
                " k.interval_low, k.interval_high, k.speedup, k.samples, k.timing_checked,"
                " k.conformance_passed, r.id, r.kind, r.uploader, r.time, r.machine_id,"
                " r.program_version, m.target, m.brand, r.trusted, r.data_sha256"
                " FROM kernel_results k JOIN runs r ON r.id = k.run_id"
                " JOIN machines m ON m.id = r.machine_id ORDER BY r.time, r.id, k.position")) {
    TRow Row;
    Row.Name = R[0].value();
    Row.Key = R[1].value();
    Row.Origin = R[2].value();
    Row.Passed = Flag(R[3]);
    Row.Score = Num(R[4]);
    Row.Median = Num(R[5]);
    Row.Low = Num(R[6]);
    Row.High = Num(R[7]);
    Row.Speedup = Num(R[8]);
    if (R[9]) {
      std::istringstream In(*R[9]);
      for (double V; In >> V;) Row.Samples.push_back(V);
    }
    Row.Checked = R[10].value() == "1";
    Row.Conformance = Flag(R[11]);
    Row.RunId = std::stoll(R[12].value());
    Row.Kind = R[13].value();
    Row.Uploader = R[14].value();
    Row.Time = R[15].value();
    Row.Machine = R[16].value();
    Row.Version = R[17].value();
    Row.Target = R[18].value();
    Row.Brand = R[19].value();
    Row.Trusted = R[20].value() == "1";
    std::istringstream Data(R[21].value());
    for (std::string D; std::getline(Data, D, ',');) Row.Data.push_back(D);
    Out.push_back(std::move(Row));
  }
  return Out;
}

// What the rows of one kernel on one machine and program version say, the latest winning.
TBoardEntry Summarise(const std::vector<const TRow*>& Group, const std::set<std::string>& Known) {
  TBoardEntry E;
  const TRow& Last = *Group.back();
  E.Kernel = Last.Name;
  E.KernelKey = Last.Key;
  E.Origin = Last.Origin;
  E.MachineId = Last.Machine;
  E.Target = Last.Target;
  E.Brand = Last.Brand;
  E.ProgramVersion = Last.Version;
  E.Uploader = Last.Uploader;
  E.LastRun = Last.Time;
  const TRow* Timing = nullptr;
  for (const TRow* R : Group) {
    if (R->Trusted && R->Kind == "validation" && R->Passed == true) E.Validated = true;
    if (R->Trusted && R->Conformance == true) E.Conformant = true;
    if (R->Score) E.Score = R->Score;
    // The latest checked timing of a trusted upload wins; failing that, the latest timing.
    if (R->Median) {
      const bool Better =
          !Timing || (R->Checked && R->Trusted) || !(Timing->Checked && Timing->Trusted);
      if (Better) Timing = R;
    }
  }
  if (Timing) {
    E.RunId = Timing->RunId;
    E.MedianNs = Timing->Median;
    E.Low = Timing->Low;
    E.High = Timing->High;
    E.Samples = Timing->Samples;
    E.Speedup = Timing->Speedup;
    E.Checked = Timing->Checked;
    E.Trusted = Timing->Trusted;
    E.Uploader = Timing->Uploader;
    E.LastRun = Timing->Time;
    E.OtherData =
        !Known.empty() && std::any_of(Timing->Data.begin(), Timing->Data.end(),
                                      [&](const std::string& D) { return !Known.count(D); });
  } else {
    E.Trusted = Last.Trusted;
  }
  if (!E.Trusted)
    E.Why = "untrusted uploader";
  else if (!Timing)
    E.Why = "no timing";
  else if (!E.Checked)
    E.Why = "timing not checked";
  else if (!E.Validated)
    E.Why = "no passing validation";
  else if (!E.Conformant)
    E.Why = "no passing conformance";
  return E;
}

// The speed-up against the reference timed on the same machine with the same program version;
// where there is none, the one the record gives.
void AddSpeedups(std::vector<TBoardEntry>& Entries) {
  std::map<std::string, const TBoardEntry*> Reference;
  for (const TBoardEntry& E : Entries)
    if (E.Kernel == REFERENCEKERNELNAME && E.Origin == "built-in" && E.MedianNs)
      Reference[E.MachineId + "\n" + E.ProgramVersion] = &E;
  for (TBoardEntry& E : Entries) {
    const auto It = Reference.find(E.MachineId + "\n" + E.ProgramVersion);
    if (It == Reference.end()) continue;
    const std::optional<TSpeedUp> S = SpeedUpOver(E.Samples, It->second->Samples);
    if (!S) continue;
    E.Speedup = S->Value;
    E.SpeedupLow = S->Low;
    E.SpeedupHigh = S->High;
  }
}

// Fastest first; two neighbours whose times the U test cannot tell apart share a rank. Times
// of different machines are compared relative to each machine's speed-up figure.
void Rank(std::vector<TBoardEntry>& Ranked) {
  std::stable_sort(Ranked.begin(), Ranked.end(), [](const TBoardEntry& A, const TBoardEntry& B) {
    if (A.Speedup.has_value() != B.Speedup.has_value()) return A.Speedup.has_value();
    if (A.Speedup && *A.Speedup != *B.Speedup) return *A.Speedup > *B.Speedup;
    return A.MedianNs.value_or(0) < B.MedianNs.value_or(0);
  });
  auto Relative = [](const TBoardEntry& E) {
    std::vector<double> S = E.Samples;
    // Each sample over the reference's median on its machine (speed-up times median): the
    // times of two machines on one scale.
    if (E.Speedup && E.MedianNs && *E.MedianNs > 0 && *E.Speedup > 0)
      for (double& V : S) V /= *E.Speedup * *E.MedianNs;
    return S;
  };
  for (size_t I = 0; I < Ranked.size(); ++I) {
    TBoardEntry& E = Ranked[I];
    E.Rank = static_cast<int>(I + 1);
    if (I == 0) continue;
    const TBoardEntry& Prev = Ranked[I - 1];
    const std::vector<double> A = Relative(Prev), B = Relative(E);
    if (A.empty() || B.empty()) continue;
    E.P = MannWhitneyU(A, B).P;
    if (*E.P >= Alpha) {
      E.TieWithPrevious = true;
      E.Rank = Prev.Rank;
    }
  }
}

}  // namespace

std::vector<TBoardClass> Leaderboard(TDatabase& Db, const std::set<std::string>& KnownData) {
  const std::vector<TRow> All = Rows(Db);
  std::map<std::string, std::vector<const TRow*>> Groups;
  std::vector<std::string> Order;
  for (const TRow& R : All) {
    const std::string Key = R.Machine + "\n" + R.Key + "\n" + R.Version;
    if (!Groups.count(Key)) Order.push_back(Key);
    Groups[Key].push_back(&R);
  }
  std::vector<TBoardEntry> Entries;
  for (const std::string& Key : Order) Entries.push_back(Summarise(Groups[Key], KnownData));
  AddSpeedups(Entries);
  std::map<std::string, TBoardClass> Classes;
  for (TBoardEntry& E : Entries) {
    TBoardClass& C = Classes[E.Target];
    C.Target = E.Target;
    if (!E.Why.empty())
      C.Unranked.push_back(std::move(E));
    else if (E.OtherData)
      C.OtherData.push_back(std::move(E));
    else
      C.Ranked.push_back(std::move(E));
  }
  std::vector<TBoardClass> Out;
  for (auto& [Target, C] : Classes) {
    Rank(C.Ranked);
    Rank(C.OtherData);
    Out.push_back(std::move(C));
  }
  return Out;
}

}  // namespace trelvik
