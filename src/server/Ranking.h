#pragma once
// Which kernels rank, and how, from the stored rows. A kernel ranks for a machine only when
// that machine has, for the same kernel (a plug-in by its file's SHA-256, a built-in by its
// name, program version and build) and program version, a passing validation, a passing
// conformance and a timing whose checks show the program's clock, varied inputs and checked
// calls, all uploaded by trusted tokens. Timings on data files the server does not know are
// shown apart as "other data"; untrusted uploads are shown, marked, and never rank.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/Database.h"

namespace trelvik {

// The built-in kernel every speed-up is measured against.
inline constexpr const char* REFERENCEKERNELNAME = "InverseDCT_Ref_Pas_1_a";

struct TBoardEntry {
  std::string Kernel;
  std::string KernelKey;
  std::string Origin;
  std::string MachineId;
  std::string Target;
  std::string Brand;
  std::string ProgramVersion;
  std::string Uploader;
  std::string LastRun;  // the time of the timing record, or of the latest record
  int64_t RunId = 0;    // the timing record, 0 when there is none
  std::optional<double> MedianNs, Low, High;
  std::vector<double> Samples;
  std::optional<double> Speedup, SpeedupLow, SpeedupHigh;
  std::optional<double> Score;
  bool Validated = false;
  bool Conformant = false;
  bool Checked = false;
  bool Trusted = false;
  bool OtherData = false;
  std::string Why;  // empty for a ranked entry: why it does not rank
  int Rank = 0;
  bool TieWithPrevious = false;
  std::optional<double> P;  // the U test against the entry ranked before
};

struct TBoardClass {
  std::string Target;
  std::vector<TBoardEntry> Ranked;     // by speed-up, fastest first
  std::vector<TBoardEntry> OtherData;  // would rank, but timed on data the server does not know
  std::vector<TBoardEntry> Unranked;   // with the reason
};

// KnownData: the SHA-256 of the data files whose timings rank; empty accepts any.
std::vector<TBoardClass> Leaderboard(TDatabase& Db, const std::set<std::string>& KnownData);

}  // namespace trelvik
