#pragma once
// One line of the report pane as a record: the run record of one kernel that the commands
// make. The pane renders the specified text lines from it, and the log, the batch output and
// the results files render the same records; the report operations, the spread checks and
// the results files read the fields, never the text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "results/ResultsFile.h"
#include "validation/KernelCalls.h"

namespace trelvik {

enum class TReportKind {
  Verdict,           // "name TAB digit TAB Passed|Failed"
  Score,             // "name TAB digit TAB score"
  BenchmarkFailure,  // "name TAB Failed TAB 9999"
  AlignCheck,        // "name TAB digit"
  Text,              // any other line, kept as it stands
};

// The score field of a benchmark failure line.
inline constexpr int FAILEDSCORE = 9999;

struct TReportRecord {
  TReportKind Kind = TReportKind::Text;
  std::string FunctionName;
  std::string PluginFile;  // the plug-in that holds the kernel; empty for a built-in one
  char Digit = '0';        // the entry address modulo 16, "0".."F" (kept, not shown, for
                           // a benchmark failure)
  bool Passed = false;     // Verdict
  int FailedTest = 0;      // Verdict: the failing test (1..7), 0 when none is known
  std::string Reason;      // why the kernel failed, when known (not shown in the line)
  // Verdict: where the failing test failed, the data file's sets or a block of its own, and
  // the block (the data set's index, 0 for a test of one block).
  TBlockSource Source = TBlockSource::Own;
  size_t Block = 0;
  std::optional<TFailureRecord> Failure;  // Verdict: what the failing test found
  double Score = 0;                       // Score: a whole number
  std::array<int64_t, 2> Ticks{};         // Score: both timed runs' counter ticks
  std::optional<double> NsPerBlock;       // Score: the best run's nanoseconds per kernel call
  std::string Line;                       // Text: the line itself
  // Score: which of the checks against a faked time its timing applied.
  std::optional<TTimingChecks> TimingChecks;
  // Verdict, Score, BenchmarkFailure: the walls the kernel's runner lived behind.
  std::optional<TConfinementRecord> Confinement;

  static TReportRecord Verdict(std::string Name, char Digit, bool Passed, int FailedTest = 0,
                               std::string Reason = {});
  static TReportRecord ScoreLine(std::string Name, char Digit, double Score,
                                 std::array<int64_t, 2> Ticks = {});
  static TReportRecord BenchmarkFailure(std::string Name, std::string Reason = {},
                                        char Digit = '0');
  static TReportRecord AlignCheckLine(std::string Name, char Digit);
  // A line of text, read into the record it renders back to (a line of no known kind stays
  // Text). Only for lines from outside the commands: the commands build records.
  static TReportRecord FromLine(const std::string& Line);

  // The line the window, Save, Print and the logs show.
  std::string Render() const;
  bool BuiltIn() const { return PluginFile.empty(); }
  // A kernel's failure: a failed verdict or a failed timing (what --strict counts and the
  // windows draw in their own colour).
  bool Failed() const {
    return (Kind == TReportKind::Verdict && !Passed) || Kind == TReportKind::BenchmarkFailure;
  }
  // The function key Clean and the spread checks group by: the name, or for a Text line the
  // text before its first tab (empty without one).
  std::string Key() const;
  // The value the report sorts by and the spread checks compare: the score, 9999 for a
  // benchmark failure.
  bool HasSortValue() const {
    return Kind == TReportKind::Score || Kind == TReportKind::BenchmarkFailure;
  }
  double SortValue() const;
};

}  // namespace trelvik
