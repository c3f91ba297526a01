#pragma once
// The comparison report over results files of one or several machines: a Markdown table for
// pasting into a discussion, and a self-contained HTML page (no scripts, nothing fetched:
// inline SVG and styles only) with the machines side by side, ns/block per kernel and machine
// with confidence intervals, and the accuracy table coloured by the limits. Every text taken
// from the files is escaped: kernel names and reasons come from other people's plug-ins.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "benchmark/SpeedUp.h"
#include "results/ResultsFile.h"
#include "results/TextEscape.h"

namespace trelvik {

// What the runs say of one kernel on one machine: the latest of each kind of figure.
struct TReportCell {
  std::optional<bool> Passed;
  int FailedTest = 0;
  std::string Reason;
  std::optional<double> Score;
  std::optional<double> NsPerBlock;
  std::optional<TTimingRecord> Timing;
  std::optional<TAccuracyRecord> Accuracy;
  std::optional<TConformanceRecord> Conformance;
  // The reference's time where it was timed only as the yardstick, which its record leaves
  // out: what the other kernels' speed-ups say it took (no interval).
  bool TimeFromSpeedups = false;
  // Against the reference on the same machine, or the record's own figure (without interval)
  // where the reference was not timed there.
  std::optional<TSpeedUp> Speedup;
  // Among the repeated timings of the machine's kernels, as the timing table ranks them.
  std::optional<int> Rank;
};

struct TReportMachine {
  std::string Label;  // host name, and the processor when one host appears with two
  TMachineInfo Info;
  TProgramInfo Program;
  int Runs = 0;
};

// One run of the files, every one kept: the history per machine.
struct TReportRun {
  size_t Machine = 0;
  // Kind: the record's, and for a measurement what it measured ("measurement: timing").
  std::string Time, Kind, ProgramVersion;
  size_t Kernels = 0, Failed = 0;
  std::vector<std::string> Warnings;  // the timing's warnings
};

struct TReportData {
  std::vector<TReportMachine> Machines;  // in order of first appearance
  // By the best speed-up on any machine, fastest first; those without one after, in order of
  // first appearance.
  std::vector<std::string> Kernels;
  std::vector<TReportRun> History;                         // in file order
  std::vector<TPluginFileInfo> PluginFiles;                // each path and content once
  std::map<std::pair<size_t, size_t>, TReportCell> Cells;  // (kernel, machine)
};

// Runs in file order; a machine is its host name with its processor signature and brand. A
// failed kernel is marked and gets no bar.
TReportData CollectReport(const std::vector<TRunResult>& Runs);

std::string MarkdownReport(const TReportData& Data);
std::string HtmlReport(const TReportData& Data);

}  // namespace trelvik
