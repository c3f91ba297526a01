// The machine-readable record of a run: one JSON line appended to the results file beside the
// run's log, from the report's records, under the same lock and atomic rules as the log.

#include <algorithm>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "base/Clock.h"
#include "benchmark/TimingHarness.h"
#include "results/MachineInfo.h"
#include "results/ResultsFile.h"

namespace trelvik {
namespace {

const TFunctionEntry* EntryNamed(const std::string& Name) {
  for (const TFunctionEntry& Entry : FunctionArray)
    if (Entry.FunctionName == Name) return &Entry;
  return nullptr;
}

}  // namespace

void TMainForm::AppendRunResults(const std::string& LogFileName, const std::string& Kind) {
  TRunResult Run;
  Run.Kind = Kind;
  Run.Time = CurrentTimeIso8601();
  Run.Program = DescribeProgram();
  Run.Machine = MachineRecord(DescribeMachine());
  // The files the run read: validation reads both, the benchmarks the benchmark file.
  const std::string Dir = FPlatform.OS().ProgramDirectory();
  const auto Describe = [&](const char* Name, size_t Sets) {
    for (const TDataFileInfo& Known : FDataFileInfo)
      if (Known.Name == Name && Known.Sets == static_cast<int64_t>(Sets)) return Known;
    return DescribeDataFile(Dir + "/" + Name, static_cast<int64_t>(Sets));
  };
  if (Kind == "validation")
    Run.DataFiles.push_back(Describe(VALIDATEDATAFILENAME, FState.ValidateDataSet.size()));
  Run.DataFiles.push_back(Describe(BENCHMARKDATAFILENAME, FState.BenchmarkDataSet.size()));
  std::vector<std::string> Plugins;
  for (const TFunctionEntry& Entry : FunctionArray)
    if (!Entry.PluginFile.empty() &&
        std::find(Plugins.begin(), Plugins.end(), Entry.PluginFile) == Plugins.end())
      Plugins.push_back(Entry.PluginFile);
  for (const std::string& File : Plugins) Run.PluginFiles.push_back(DescribePluginFile(File));
  // One timed run: every benchmark data set, MAXNOOFRUNSSUB1 times.
  const double BlocksPerRun =
      static_cast<double>(MAXNOOFRUNSSUB1) * static_cast<double>(FState.BenchmarkDataSet.size());
  for (const TReportRecord& Record : ReportRichEdit.Records()) {
    if (Record.Kind == TReportKind::Text || Record.Kind == TReportKind::AlignCheck) continue;
    TKernelResult Kernel;
    Kernel.Name = Record.FunctionName;
    if (const TFunctionEntry* Entry = EntryNamed(Record.FunctionName))
      Kernel.PluginFile = Entry->PluginFile;
    Kernel.Digit = std::string(1, Record.Digit);
    Kernel.Reason = Record.Reason;
    if (Record.Kind == TReportKind::Verdict) {
      Kernel.Passed = Record.Passed;
      Kernel.FailedTest = Record.FailedTest;
    } else if (Record.Kind == TReportKind::Score) {
      Kernel.Score = Record.Score;
      Kernel.Ticks = Record.Ticks;
      const int64_t Best = std::min(Record.Ticks[0], Record.Ticks[1]);
      if (BlocksPerRun > 0) Kernel.NsPerBlock = NsPerBlock(Best, MonotonicFrequency, BlocksPerRun);
    } else {
      Kernel.Passed = false;
    }
    Run.Kernels.push_back(std::move(Kernel));
  }
  AppendResults(ResultsFileNameFor(LogFileName), Run);
}

}  // namespace trelvik
