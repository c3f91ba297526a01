// One run record per kernel, rendered by the report pane, the log and the results file: what
// the commands put into the records reaches every renderer, and nothing is found again by name
// or read back from the rendered lines.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "results/ResultsFile.h"
#include "support/AppFixture.h"

namespace trelvik {
namespace {

constexpr const char* kPluginKernel = "InverseDCT_Plugin_Pas_1_a";

class RunRecordTest : public TAppFixture {
 protected:
  // The built-in kernels, a kernel that fails test 7 on the last benchmark set, and a plug-in's
  // kernel (called in the runner from its file).
  TMainForm& Start() {
    WriteDefaultDataFiles();
    RegisterAllKernels();
    TMainForm::RegisterFunction(State->Registry, "InverseDCT_Bad_Pas_3_a",
                                WrongOnLastBenchmarkSetKernel);
    State->Registry.FunctionArray.push_back({kPluginKernel, nullptr, Plugin, '7'});
    TMainForm& F = MakeForm();
    F.FormCreate();
    return F;
  }
  const TReportRecord& RecordOf(const std::string& Name) const {
    for (const TReportRecord& R : Form->ReportRichEdit.Records())
      if (R.FunctionName == Name) return R;
    throw std::runtime_error("no record of " + Name);
  }
  // The log's report lines and the results file's kernels of the run just appended.
  std::vector<std::string> LoggedReport(const std::string& LogFileName) const {
    const auto Log = ReadLines(Dir / LogFileName);
    return {Log.begin() + 2, Log.end() - 1};
  }
  std::vector<TKernelResult> Results(const std::string& LogFileName) const {
    return ReadResults((Dir / ResultsFileNameFor(LogFileName)).string()).back().Kernels;
  }

  const std::string Plugin =
      (std::filesystem::path(TRELVIK_TEST_PLUGINS) / ("good" TRELVIK_PLUGIN_SUFFIX)).string();
};

TEST_F(RunRecordTest, ValidateAllRendersEachVerdictRecordInThePaneTheLogAndTheResults) {
  TMainForm& F = Start();
  F.ValidateAllButtonClick(&F.ValidateAllButton);

  const auto& Records = F.ReportRichEdit.Records();
  ASSERT_EQ(Records.size(), State->Registry.FunctionArray.size());
  const TReportRecord& Bad = RecordOf("InverseDCT_Bad_Pas_3_a");
  EXPECT_FALSE(Bad.Passed);
  EXPECT_EQ(Bad.FailedTest, 7);
  EXPECT_EQ(Bad.Source, TBlockSource::BenchmarkData);
  EXPECT_EQ(Bad.Block, static_cast<size_t>(DEFAULTBENCHMARKSETS - 1));
  EXPECT_TRUE(Bad.BuiltIn());
  const TReportRecord& FromPlugin = RecordOf(kPluginKernel);
  EXPECT_TRUE(FromPlugin.Passed) << FromPlugin.Reason;
  EXPECT_EQ(FromPlugin.PluginFile, Plugin);
  EXPECT_EQ(FromPlugin.Digit, '7');

  std::vector<std::string> Rendered;
  for (const TReportRecord& R : Records) Rendered.push_back(R.Render());
  EXPECT_EQ(F.ReportRichEdit.Lines(), Rendered);
  EXPECT_EQ(LoggedReport(F.FValidationFileName), Rendered);

  const std::vector<TKernelResult> Kernels = Results(F.FValidationFileName);
  ASSERT_EQ(Kernels.size(), Records.size());
  for (size_t I = 0; I < Records.size(); ++I) {
    const TReportRecord& R = Records[I];
    EXPECT_EQ(Kernels[I].Name, R.FunctionName);
    EXPECT_EQ(Kernels[I].PluginFile, R.PluginFile) << R.FunctionName;
    EXPECT_EQ(Kernels[I].Digit, std::string(1, R.Digit));
    EXPECT_EQ(Kernels[I].Passed, R.Passed);
    EXPECT_EQ(Kernels[I].FailedTest, R.FailedTest);
    EXPECT_EQ(Kernels[I].Reason, R.Reason);
  }
}

TEST_F(RunRecordTest, TheResultsCarryWhatTheRecordsSaidEvenWhenTheRegistryChangedSince) {
  TMainForm& F = Start();
  F.BenchmarkAllButtonClick(&F.BenchmarkAllButton);
  const TReportRecord& FromPlugin = RecordOf(kPluginKernel);
  ASSERT_EQ(FromPlugin.Kind, TReportKind::Score) << FromPlugin.Reason;
  ASSERT_TRUE(FromPlugin.NsPerBlock.has_value());
  EXPECT_GT(*FromPlugin.NsPerBlock, 0);

  // Another file under the same name by now: the run's records keep the file they ran.
  for (TFunctionEntry& E : State->Registry.FunctionArray)
    if (E.FunctionName == kPluginKernel) E.PluginFile = "/elsewhere/good" TRELVIK_PLUGIN_SUFFIX;
  F.AppendRunResults(F.FBenchmarkFileName, "benchmark");
  const TRunResult Run =
      ReadResults((Dir / ResultsFileNameFor(F.FBenchmarkFileName)).string()).back();
  ASSERT_EQ(Run.PluginFiles.size(), 1u);
  EXPECT_EQ(Run.PluginFiles[0].Path, Plugin);
  for (const TKernelResult& K : Run.Kernels) {
    const TReportRecord& R = RecordOf(K.Name);
    EXPECT_EQ(K.PluginFile, R.PluginFile) << K.Name;
    EXPECT_EQ(K.NsPerBlock, R.NsPerBlock) << K.Name;
    EXPECT_EQ(K.Ticks.has_value(), R.Kind == TReportKind::Score) << K.Name;
    if (R.Kind == TReportKind::Score) {
      EXPECT_EQ(*K.Ticks, R.Ticks) << K.Name;
    }
    EXPECT_EQ(K.Reason, R.Reason) << K.Name;
  }
  EXPECT_EQ(LoggedReport(F.FBenchmarkFileName), F.ReportRichEdit.Lines());
}

}  // namespace
}  // namespace trelvik
