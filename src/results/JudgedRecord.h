#pragma once
// A judged record: what a judge found on its own machine for one submission, on the published
// data and on the hidden data, with the machine's state while it timed. The judge posts it as
// bytes it signed; the server keeps those bytes and reads them through this one strict reader.

#include <optional>
#include <string>
#include <vector>

#include "results/ResultsFile.h"

namespace trelvik {

inline constexpr const char* JUDGEDRECORDFORMAT = "trelvik judged record";
inline constexpr int JUDGEDRECORDVERSION = 1;

// One kernel of the submission as the judge decided it: passed only when it passed validation,
// conformance and a checked timing on both data. A reason about the hidden data names no
// block, data set or command.
struct TJudgedVerdict {
  std::string Name;
  bool Passed = false;
  std::string Reason;  // empty when passed
};

// The machine around the timing: the CPUs the judge ran on, the share of them others kept busy
// just before it timed, how long it waited for them to be quiet, and the conditions the timing
// itself reported.
struct TJudgeMachineState {
  std::vector<int> Cpus;
  std::optional<double> OtherLoad;
  double WaitedSeconds = 0;
  std::vector<std::string> Warnings;
  std::vector<std::string> Notes;
};

struct TJudgedRecord {
  int64_t Job = 0;
  std::string SubmissionSha256;
  std::string Judge;
  std::string Started, Finished;  // ISO 8601, UTC
  TJudgeMachineState MachineState;
  // Why the submission was refused before any kernel ran (no kernel listed, a library of its
  // own, ...); then there are no verdicts and no runs.
  std::string Refused;
  std::vector<TJudgedVerdict> Verdicts;
  std::optional<TRunResult> Published;
  std::optional<TRunResult> Hidden;  // with every finding that would show the data taken out
};

std::string ToJson(const TJudgedRecord& Record);
// Raises Exception "Judged record: <reason>" (or the run reader's "Results: ...") for
// anything that is not a judged record of this version.
TJudgedRecord JudgedRecordFromJson(const std::string& Text);

}  // namespace trelvik
