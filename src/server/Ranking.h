#pragma once
// Which kernels rank, and how, from the stored rows.
//
// A row of the rankings is built only from its uploader's records: one uploader's machine
// (server/RecordRows.h), one program version and build. A kernel (a plug-in by its file's
// SHA-256, a built-in by its name, program version and build) ranks on such a machine only
// with trusted records there of a passing validation, a passing conformance and a timing whose
// checks show the program's clock, varied inputs and checked calls; its speed-up is against
// the reference timed by the same uploader on the same machine, version and build (in the same
// record where it is there), by the one speed-up function. Every figure of the row (samples,
// reference, score, class, OS) comes from those records alone: untrusted records are shown,
// marked, and never touch a trusted row.
//
// Per processor class, each kernel is sorted by the geometric mean of its per-machine
// speed-ups. Two neighbours are compared on the machines both were timed on: the one above
// ranks higher only when it is faster on every such machine with the U test's p below 5%;
// otherwise, and where no machine timed both, they share a rank and the entry says why. Ties
// of the figure are broken by the kernel's identity, so the order depends on the rows alone.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "benchmark/SpeedUp.h"
#include "server/Database.h"

namespace trelvik {

// The built-in kernel every speed-up is measured against.
inline constexpr const char* REFERENCEKERNELNAME = "InverseDCT_Ref_Pas_1_a";

// One kernel on one uploader's machine, program version and build.
struct TMachineFigure {
  std::string MachineId, Brand, Uploader, Os, ProgramVersion;
  bool Trusted = false;
  int64_t RunId = 0;           // the timing's record, 0 without one
  int64_t ReferenceRunId = 0;  // the reference timing's record, 0 without one
  std::string Time;            // the timing record's own time
  std::vector<double> Samples;
  std::optional<double> MedianNs, Low, High;
  std::optional<TSpeedUp> Speedup;
  std::optional<double> Score;
};

struct TBoardEntry {
  std::string Kernel, KernelId, KernelKey, Origin, PluginSha256, Target;
  // Ranked: the machines of the class the kernel ranks on, by id; otherwise the one machine.
  std::vector<TMachineFigure> Machines;
  std::optional<TSpeedUp> Speedup;  // the geometric mean over Machines
  bool Validated = false;
  bool Conformant = false;
  bool Checked = false;
  bool Trusted = false;
  std::string Why;  // empty for a ranked entry: why it does not rank
  int Rank = 0;
  bool TieWithPrevious = false;
  std::optional<double> P;  // the U test against the entry ranked before (the largest p)
  int CommonMachines = 0;   // machines this entry and the one before were both timed on
  std::string TieReason;    // why it shares the rank of the entry before
};

struct TBoardClass {
  std::string Target;
  std::vector<TBoardEntry> Ranked;     // fastest first
  std::vector<TBoardEntry> OtherData;  // would rank, but timed on data the server does not know
  std::vector<TBoardEntry> Unranked;   // with the reason
};

// Sorts entries whose Speedup is set by the model above (the geometric mean, then identity)
// and numbers them, each against the one above on the machines both were timed on. The
// leaderboard ranks its classes so; the judged ranking ranks its own entries the same way.
void RankBoardEntries(std::vector<TBoardEntry>& Ranked);

// KnownData: the SHA-256 of the data files whose timings rank; empty accepts any.
std::vector<TBoardClass> Leaderboard(TDatabase& Db, const std::set<std::string>& KnownData);

// One machine's kernels ranked on that machine alone, as `trelvik-measure timing` ranks a
// run's: by median, neighbours the U test cannot tell apart sharing a rank. Each entry holds
// the one machine.
struct TMachineBoard {
  std::vector<TBoardEntry> Ranked, Unranked;
};
TMachineBoard MachineLeaderboard(TDatabase& Db, const std::string& MachineId,
                                 const std::set<std::string>& KnownData);

}  // namespace trelvik
