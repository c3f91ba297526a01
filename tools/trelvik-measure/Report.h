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
};

struct TReportMachine {
  std::string Label;  // host name, and the processor when one host appears with two
  TMachineInfo Info;
  TProgramInfo Program;
  int Runs = 0;
};

struct TReportData {
  std::vector<TReportMachine> Machines;                    // in order of first appearance
  std::vector<std::string> Kernels;                        // likewise
  std::map<std::pair<size_t, size_t>, TReportCell> Cells;  // (kernel, machine)
};

// Runs in file order; a machine is its host name with its processor signature and brand.
TReportData CollectReport(const std::vector<TRunResult>& Runs);

std::string MarkdownReport(const TReportData& Data);
std::string HtmlReport(const TReportData& Data);

}  // namespace trelvik
