/*
 * Builds the leaderboards from stored kernel lines, grouped by machine, program version, build and
 * kernel. Summarise judges each group and puts what bars it in Why; an empty Why guarantees a
 * speed-up over the reference, which later steps dereference unchecked. The full board merges
 * eligible groups per target and kernel and orders them by geometric mean, while a single
 * machine's board ranks its groups by median. Groups are built from pointers into the loaded rows,
 * so the rows must outlive them.
 */
#include "server/Ranking.h"

#include <algorithm>
#include <deque>
#include <map>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include "benchmark/Statistics.h"

namespace trelvik {
namespace {

// Significance level for both boards; in Rank a p-value of exactly 0.05 already counts as a tie.
constexpr double Alpha = 0.05;

// The texts of a row are views of one copy of each distinct text (TRows' own): a store's rows
// repeat the same few names, machines and versions over and over.
struct TRow {
  std::string_view Name, Key, Id, Origin, PluginSha;
  std::optional<bool> Passed;
  std::optional<double> Score, Median, Low, High;
  std::vector<double> Samples;
  bool Checked = false;
  std::optional<bool> Conformance;
  int64_t RunId = 0;
  std::string_view Kind, Uploader, Time, Machine, Version, Build, Target, Os, Brand;
  bool Trusted = false;
  std::vector<std::string_view> Data;
};

// Every stored kernel line at once: a deque grows without copying what it holds, so reading
// them takes their own memory and no more.
class TRows : public std::deque<TRow> {
 public:
  TRows() = default;
  TRows(TRows&&) = default;  // the texts' nodes move whole, so the views stay valid
  TRows(const TRows&) = delete;
  // Inserting a text already held returns the stored one, so equal texts share a copy. The set's
  // elements keep their addresses when it grows, which the views rely on.
  std::string_view Text(const std::string& T) { return *FTexts.insert(T).first; }
  // Throws on null, so a column that may be null needs value_or first, as plugin_sha256 has.
  std::string_view Text(const std::optional<std::string>& T) { return Text(T.value()); }

 private:
  std::unordered_set<std::string> FTexts;
};

std::optional<double> Num(const std::optional<std::string>& S) {
  if (!S) return std::nullopt;
  return std::stod(*S);
}

// Null stays unset, which keeps "not judged" apart from "failed"; Summarise passes over unset
// verdicts.
std::optional<bool> Flag(const std::optional<std::string>& S) {
  if (!S) return std::nullopt;
  return *S == "1";
}

// In the order they were stored: "latest" is the last one received, never the record's own
// time, which its uploader wrote.
TRows Rows(TDatabase& Db, const std::string& Machine) {
  std::string Sql =
      "SELECT k.name, k.kernel_key, k.kernel_id, k.origin, k.plugin_sha256, k.passed, k.score,"
      " k.median_ns, k.interval_low, k.interval_high, k.samples, k.timing_checked,"
      " k.conformance_passed, r.id, r.kind, r.uploader, r.time, r.machine_id,"
      " r.program_version, r.build_key, r.target, r.os, r.trusted, r.data_sha256, m.brand"
      " FROM kernel_results k JOIN runs r ON r.id = k.run_id"
      " JOIN machines m ON m.id = r.machine_id";
  std::vector<TDbValue> Params;
  if (!Machine.empty()) {
    Sql += " WHERE r.machine_id = ?";
    Params.push_back(Machine);
  }
  TRows Out;
  // The PostgreSQL reader refills one row object for each line, so texts are copied into Out here,
  // not viewed in R.
  Db.QueryEach(Sql + " ORDER BY r.id, k.position", Params, [&Out](const TDbRow& R) {
    TRow Row;
    Row.Name = Out.Text(R[0]);
    Row.Key = Out.Text(R[1]);
    Row.Id = Out.Text(R[2]);
    Row.Origin = Out.Text(R[3]);
    Row.PluginSha = Out.Text(R[4].value_or(""));
    Row.Passed = Flag(R[5]);
    Row.Score = Num(R[6]);
    Row.Median = Num(R[7]);
    Row.Low = Num(R[8]);
    Row.High = Num(R[9]);
    if (R[10]) {
      // Numbers parted by white space: "12.5 13 12.8" gives three samples. Reading ends at the
      // first piece that is not a number.
      std::istringstream In(*R[10]);
      for (double V; In >> V;) Row.Samples.push_back(V);
    }
    Row.Checked = R[11].value() == "1";
    Row.Conformance = Flag(R[12]);
    Row.RunId = std::stoll(R[13].value());
    Row.Kind = Out.Text(R[14]);
    Row.Uploader = Out.Text(R[15]);
    Row.Time = Out.Text(R[16]);
    Row.Machine = Out.Text(R[17]);
    Row.Version = Out.Text(R[18]);
    Row.Build = Out.Text(R[19]);
    Row.Target = Out.Text(R[20]);
    Row.Os = Out.Text(R[21]);
    Row.Trusted = R[22].value() == "1";
    std::istringstream Data(R[23].value());
    for (std::string D; std::getline(Data, D, ',');) Row.Data.push_back(Out.Text(D));
    Row.Brand = Out.Text(R[24]);
    Out.push_back(std::move(Row));
  });
  return Out;
}

// A place is one machine with one program version and one build. A timing is set against the
// reference only within its place, so all three belong in the key.
std::string PlaceKey(const TRow& R) {
  return std::string(R.Machine) + "\n" + std::string(R.Version) + "\n" + std::string(R.Build);
}

// One kernel on one machine, version and build, with what keeps it from ranking.
struct TGroup {
  TBoardEntry Entry;  // with its one machine
  const TRow* Timing = nullptr;
  // Tested only after Why: an eligible group with this set goes to OtherData on the full board,
  // but to Unranked on a machine's board.
  bool OtherData = false;
};

// The reference timings of each place: trusted and checked ones only, in the order stored.
std::map<std::string, std::vector<const TRow*>> References(const TRows& All) {
  std::map<std::string, std::vector<const TRow*>> Out;
  for (const TRow& R : All)
    if (R.Name == REFERENCEKERNELNAME && R.Origin == "built-in" && R.Trusted && R.Checked &&
        !R.Samples.empty())
      Out[PlaceKey(R)].push_back(&R);
  return Out;
}

// Group must be non-empty and in stored order, since its last row supplies the names and the trust
// flag. Verdicts, score and timing are each gathered over all the rows, so they may come from
// different runs.
TGroup Summarise(const std::vector<const TRow*>& Group,
                 const std::map<std::string, std::vector<const TRow*>>& Refs,
                 const std::set<std::string>& Known) {
  TGroup G;
  TBoardEntry& E = G.Entry;
  const TRow& Last = *Group.back();
  E.Kernel = Last.Name;
  E.KernelKey = Last.Key;
  E.KernelId = Last.Id;
  E.Origin = Last.Origin;
  E.PluginSha256 = Last.PluginSha;
  E.Trusted = Last.Trusted;
  std::optional<bool> Validation, Conformance;
  std::optional<double> Score;
  // With a checked timing from run 5 and an unchecked one from run 7 this ends on run 5; if
  // neither is checked it ends on run 7.
  const TRow* Timing = nullptr;
  for (const TRow* R : Group) {
    // The latest verdict of each kind decides: a later failure undoes an earlier pass.
    if (R->Kind == "validation" && R->Passed) Validation = R->Passed;
    if (R->Conformance) Conformance = R->Conformance;
    if (R->Score) Score = R->Score;
    // The latest checked timing; failing that, the latest timing, to show why it does not rank.
    if (!R->Samples.empty() && (R->Checked || !Timing || !Timing->Checked)) Timing = R;
  }
  E.Validated = Validation == true;
  E.Conformant = Conformance == true;
  TMachineFigure M;
  M.MachineId = Last.Machine;
  M.Brand = Last.Brand;
  M.Uploader = Last.Uploader;
  M.Trusted = Last.Trusted;
  M.ProgramVersion = Last.Version;
  M.Score = Score;
  E.Target = (Timing ? Timing : &Last)->Target;
  M.Os = (Timing ? Timing : &Last)->Os;
  if (Timing) {
    G.Timing = Timing;
    E.Checked = Timing->Checked;
    M.RunId = Timing->RunId;
    M.Time = Timing->Time;
    M.Samples = Timing->Samples;
    M.MedianNs = Timing->Median;
    M.Low = Timing->Low;
    M.High = Timing->High;
    // An empty Known switches this check off; otherwise a single unlisted entry is enough to set
    // the flag.
    G.OtherData = !Known.empty() &&
                  std::any_of(Timing->Data.begin(), Timing->Data.end(),
                              [&](std::string_view D) { return !Known.count(std::string(D)); });
    // The reference of the same record where it was timed there, else the place's latest.
    if (E.Trusted)
      if (const auto It = Refs.find(PlaceKey(*Timing)); It != Refs.end()) {
        // With references from runs 3 and 8, a timing from run 3 is set against run 3, and one
        // from run 5 against run 8.
        const TRow* Ref = It->second.back();
        for (const TRow* R : It->second)
          if (R->RunId == Timing->RunId) Ref = R;
        M.ReferenceRunId = Ref->RunId;
        M.Speedup = SpeedUpOver(Timing->Samples, Ref->Samples);
      }
  }
  E.Machines.push_back(std::move(M));
  E.Speedup = E.Machines[0].Speedup;
  // The first test that holds gives the reason, so a group barred on several counts shows just
  // one. Passing them all leaves Why empty and Speedup set.
  if (!E.Trusted)
    E.Why = "untrusted uploader";
  else if (E.Origin == "plug-in" && E.PluginSha256.empty())
    E.Why = "plug-in file not named in its record";
  else if (!Timing)
    E.Why = "no timing";
  else if (!E.Checked)
    E.Why = "timing not checked";
  else if (!E.Validated)
    E.Why = "no passing validation";
  else if (!E.Conformant)
    E.Why = "no passing conformance";
  else if (!E.Speedup)
    E.Why = "no checked timing of the reference on this machine";
  return G;
}

std::vector<TGroup> Groups(const TRows& All, const std::set<std::string>& Known) {
  std::map<std::string, std::vector<const TRow*>> ByPlace;
  // The map sorts by key, so this remembers first appearance: groups come out in the order their
  // first line was stored. Rows within a group keep stored order, as Summarise needs.
  std::vector<std::string> Order;
  for (const TRow& R : All) {
    const std::string Key = PlaceKey(R) + "\n" + std::string(R.Key);
    auto [It, New] = ByPlace.try_emplace(Key);
    if (New) Order.push_back(Key);
    It->second.push_back(&R);
  }
  const auto Refs = References(All);
  std::vector<TGroup> Out;
  for (const std::string& Key : Order) Out.push_back(Summarise(ByPlace[Key], Refs, Known));
  return Out;
}

const TMachineFigure* On(const TBoardEntry& E, const std::string& Machine) {
  for (const TMachineFigure& M : E.Machines)
    if (M.MachineId == Machine) return &M;
  return nullptr;
}

// Sorted by the geometric mean, then by identity; each entry against the one above it on the
// machines both were timed on.
void Rank(std::vector<TBoardEntry>& Ranked) {
  // Both speed-ups are dereferenced, so every entry must have one.
  std::sort(Ranked.begin(), Ranked.end(), [](const TBoardEntry& A, const TBoardEntry& B) {
    if (A.Speedup->Value != B.Speedup->Value) return A.Speedup->Value > B.Speedup->Value;
    return A.KernelKey < B.KernelKey;
  });
  for (size_t I = 0; I < Ranked.size(); ++I) {
    TBoardEntry& E = Ranked[I];
    // Starts as the position, and a tie below replaces it with the rank above. If only the second
    // of three ties with its neighbour the ranks are 1, 1, 3; if the third ties too they are 1, 1,
    // 1.
    E.Rank = static_cast<int>(I + 1);
    if (I == 0) continue;
    const TBoardEntry& Prev = Ranked[I - 1];
    bool Apart = true;
    for (const TMachineFigure& M : E.Machines) {
      const TMachineFigure* Above = On(Prev, M.MachineId);
      if (!Above) continue;
      ++E.CommonMachines;
      const double P = MannWhitneyU(Above->Samples, M.Samples).P;
      // The largest p-value is kept, as the weakest evidence: 0.01 on one machine and 0.20 on
      // another give 0.20 and a tie.
      E.P = std::max(E.P.value_or(0), P);
      // The order comes from means over all machines, so on a shared machine the entry above may
      // be the slower one. A clear difference in that direction must not count as a win, hence the
      // check of the medians.
      if (P >= Alpha || !(Median(Above->Samples) < Median(M.Samples))) Apart = false;
    }
    if (E.CommonMachines == 0) {
      E.TieReason = "no machine timed both";
    } else if (!Apart) {
      E.TieReason = E.CommonMachines == 1
                        ? "the U test cannot tell them apart on the machine that timed both"
                        : "not faster at p < 0.05 on every one of the " +
                              std::to_string(E.CommonMachines) + " machines that timed both";
    }
    if (!E.TieReason.empty()) {
      E.TieWithPrevious = true;
      E.Rank = Prev.Rank;
    }
  }
}

// The class's eligible machines of each kernel as one entry: per machine the place whose
// timing came last.
std::vector<TBoardEntry> Combine(const std::vector<const TGroup*>& Groups) {
  std::map<std::string, TBoardEntry> ByKernel;
  std::map<std::string, std::map<std::string, std::pair<int64_t, TMachineFigure>>> Figures;
  for (const TGroup* G : Groups) {
    const TBoardEntry& E = G->Entry;
    // The kernel's first group supplies the entry's descriptive fields; its machine list and
    // speed-up are rebuilt below.
    ByKernel.try_emplace(E.KernelKey, E);
    const TMachineFigure& M = E.Machines[0];
    auto& Slot = Figures[E.KernelKey][M.MachineId];
    // A new slot starts at run 0. If one machine timed the kernel in run 10 under one version and
    // in run 14 under another, run 14's figure stays, and the machine counts once in the mean.
    if (M.RunId >= Slot.first) Slot = {M.RunId, M};
  }
  std::vector<TBoardEntry> Out;
  for (auto& [Key, E] : ByKernel) {
    E.Machines.clear();
    for (auto& [Machine, Figure] : Figures[Key]) E.Machines.push_back(Figure.second);
    std::vector<TSpeedUp> Each;
    for (const TMachineFigure& M : E.Machines) Each.push_back(*M.Speedup);
    E.Speedup = GeometricMeanSpeedUp(Each);
    Out.push_back(std::move(E));
  }
  return Out;
}

}  // namespace

// Entries must arrive with a Speedup and with CommonMachines, P and TieReason still at their
// defaults, because Rank builds on those values without clearing them.
void RankBoardEntries(std::vector<TBoardEntry>& Ranked) {
  Rank(Ranked);
}

std::vector<TBoardClass> Leaderboard(TDatabase& Db, const std::set<std::string>& KnownData) {
  const TRows All = Rows(Db, "");
  const std::vector<TGroup> Places = Groups(All, KnownData);
  // These point into Places, which must stay unchanged until Combine has copied the entries.
  std::map<std::string, std::vector<const TGroup*>> Ranked, Other;
  std::map<std::string, TBoardClass> Classes;
  for (const TGroup& G : Places) {
    const std::string& Target = G.Entry.Target;
    // Done for every group, so a class with nothing eligible still appears with its Unranked list.
    Classes[Target].Target = Target;
    if (!G.Entry.Why.empty())
      Classes[Target].Unranked.push_back(G.Entry);
    else
      (G.OtherData ? Other : Ranked)[Target].push_back(&G);
  }
  std::vector<TBoardClass> Out;
  // The map yields classes sorted by target. The two lists are ranked separately, each from 1, so
  // timings on unknown data do not shift the main ranks.
  for (auto& [Target, C] : Classes) {
    C.Ranked = Combine(Ranked[Target]);
    C.OtherData = Combine(Other[Target]);
    Rank(C.Ranked);
    Rank(C.OtherData);
    Out.push_back(std::move(C));
  }
  return Out;
}

TMachineBoard MachineLeaderboard(TDatabase& Db, const std::string& MachineId,
                                 const std::set<std::string>& KnownData) {
  // One machine's rows suffice for the speed-ups, as a reference counts only within its own place.
  // Places are not merged here, so a kernel timed under two versions can appear twice.
  const TRows All = Rows(Db, MachineId);
  TMachineBoard Board;
  std::vector<TBoardEntry> Eligible;
  for (const TGroup& G : Groups(All, KnownData)) {
    if (!G.Entry.Why.empty()) {
      Board.Unranked.push_back(G.Entry);
    } else if (G.OtherData) {
      Board.Unranked.push_back(G.Entry);
      Board.Unranked.back().Why = "timed on data this server does not know";
    } else {
      Eligible.push_back(G.Entry);
    }
  }
  // By identity first, so equal medians keep an order that depends on the rows alone.
  std::sort(Eligible.begin(), Eligible.end(),
            [](const TBoardEntry& A, const TBoardEntry& B) { return A.KernelKey < B.KernelKey; });
  std::vector<std::vector<double>> Samples;
  for (const TBoardEntry& E : Eligible) Samples.push_back(E.Machines[0].Samples);
  const TRanking Ranking = RankByMedian(Samples, Alpha);
  const std::vector<int> Ranks = RankNumbers(Ranking);
  for (size_t I = 0; I < Ranking.Entries.size(); ++I) {
    const TRankedEntry& R = Ranking.Entries[I];
    // Samples was filled in step with Eligible, so the ranking's index leads back to the right
    // entry.
    TBoardEntry E = Eligible[R.Index];
    E.Rank = Ranks[I];
    E.TieWithPrevious = R.TieWithPrevious;
    if (I > 0) {
      E.P = R.P;
      E.CommonMachines = 1;
      if (R.TieWithPrevious)
        E.TieReason = "the U test cannot tell them apart on the machine that timed both";
    }
    Board.Ranked.push_back(std::move(E));
  }
  return Board;
}

}  // namespace trelvik
