// The machine-readable record of a run: one JSON line appended to the results file beside the
// run's log, from the report's records, under the same lock and atomic rules as the log.

#include <algorithm>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "base/FileSystem.h"
#include "results/MachineInfo.h"
#include "results/ResultsFile.h"
#include "runner/client/PluginImage.h"

namespace trelvik {

void TMainForm::AppendRunResults(const std::string& LogFileName, const std::string& Kind) {
  TRunResult Run;
  Run.Kind = Kind;
  Run.Time = CurrentTimeIso8601();
  Run.Program = DescribeProgram();
  Run.Machine = MachineRecord(FState.DescribedMachine());
  // The files the run read: validation reads both, the benchmarks the benchmark file.
  const std::string Dir = FPlatform.OS().ProgramDirectory();
  const auto Describe = [&](const char* Name, size_t Sets) {
    for (const TDataFileInfo& Known : FDataFileInfo)
      if (Known.Name == Name && Known.Sets == static_cast<int64_t>(Sets)) return Known;
    return DescribeDataFile(PathInDirectory(Dir, Name), static_cast<int64_t>(Sets));
  };
  if (Kind == "validation")
    Run.DataFiles.push_back(Describe(VALIDATEDATAFILENAME, FState.ValidateDataSet.size()));
  Run.DataFiles.push_back(Describe(BENCHMARKDATAFILENAME, FState.BenchmarkDataSet.size()));
  // The plug-in files whose kernels the report's records ran.
  std::vector<std::string> Plugins;
  for (const TReportRecord& Record : ReportRichEdit.Records())
    if (!Record.PluginFile.empty() &&
        std::find(Plugins.begin(), Plugins.end(), Record.PluginFile) == Plugins.end())
      Plugins.push_back(Record.PluginFile);
  for (const std::string& File : Plugins)
    Run.PluginFiles.push_back(DescribePluginFile(File, PluginImage(File)->Sha256));
  for (const TReportRecord& Record : ReportRichEdit.Records()) {
    if (Record.Kind == TReportKind::Text || Record.Kind == TReportKind::AlignCheck) continue;
    TKernelResult Kernel;
    Kernel.Name = Record.FunctionName;
    Kernel.PluginFile = Record.PluginFile;
    Kernel.Digit = std::string(1, Record.Digit);
    Kernel.Reason = Record.Reason;
    Kernel.Confinement = Record.Confinement;
    if (Record.Kind == TReportKind::Verdict) {
      Kernel.Passed = Record.Passed;
      Kernel.FailedTest = Record.FailedTest;
      Kernel.Failure = Record.Failure;
    } else if (Record.Kind == TReportKind::Score) {
      Kernel.Score = Record.Score;
      Kernel.Ticks = Record.Ticks;
      Kernel.NsPerBlock = Record.NsPerBlock;
      Kernel.TimingChecks = Record.TimingChecks;
    } else {
      Kernel.Passed = false;
    }
    Run.Kernels.push_back(std::move(Kernel));
  }
  AppendResults(ResultsFileNameFor(LogFileName), Run);
}

}  // namespace trelvik
