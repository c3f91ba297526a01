#pragma once
// The one-line summaries of a whole run: the status bar's second field and, in a batch run,
// standard error. They are read from the report, so they describe what it shows.

#include <string>
#include <vector>

#include "app/ReportRecord.h"

namespace trelvik {

// The built-in reference kernel's name.
std::string ReferenceKernelName();

// "39 passed, 3 failed": the report's verdicts.
std::string ValidationSummary(const std::vector<TReportRecord>& Records);

// "Fastest: NAME, x2.15 [2.02, 2.31] against the reference": the kernel with the best score
// (the report's first line) and its speed-up over the reference from all their runs in the
// report, with its interval; "within noise of the reference" where that interval holds 1, and
// "too few runs for an interval" where the runs give none (Bench Test repeats them). Without a
// reference score the speed-up is left out, and with no score at all the summary is empty.
std::string BenchmarkSummary(const std::vector<TReportRecord>& Records,
                             const std::string& Reference = ReferenceKernelName());

}  // namespace trelvik
