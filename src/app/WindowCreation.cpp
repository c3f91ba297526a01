// Window creation, the settings file and the close step.
#include <cstdio>
#include <string>

#include "app/DataSets.h"
#include "app/MainUnit.h"
#include "base/Exceptions.h"
#include "benchmark/TimingUnit.h"
#include "sysinfo/SystemInfoUnit.h"
#include "sysinfo/ZorvexCPUID.h"

namespace trelvik {
namespace {

constexpr const char* kSettingsSection = "Settings";
constexpr const char* kSelectedFunctionKey = "SelectedFunction";
constexpr const char* kShowErrorDialogKey = "ShowErrorDialog";

std::string TargetName() {
  return std::string(ZorvexTargetStr[ZorvexTarget]);
}

// The machine part of the output file names: a processor-specific target names itself; a
// generic one adds vendor, family and model.
std::string CPUString() {
  if (ZorvexTarget >= 5) return TargetName();
  char tail[64];
  std::snprintf(tail, sizeof tail, "_F%d_M%d", CPU.EffFamily, CPU.EffModel);
  return TargetName() + "_" + std::string(VendorStr[CPU.Vendor]) + tail;
}

std::string OutputFileName(const std::string& Kind, const std::string& CPUText) {
  return std::string(CHALLENGE_NAME) + "_" + GetFormattedVersion() + "_" + Kind + "_" + CPUText +
         ".txt";
}

// The Windows switch that keeps a busy window from being replaced by a ghost frame; Linux
// desktops have no such switch, so there is nothing to turn off.
void DisableProcessWindowsGhosting() {}

}  // namespace

void TMainForm::FormCreate() {
  ClearAllEditBoxes();
  ReportRichEdit.Clear();
  ReportRichEdit.SetTabStops({130, 180});
  int64_t frequency = 0;
  if (!FPlatform.OS().QueryPerformanceFrequency(frequency)) {
    throw EOSError("QueryPerformanceFrequency failed");
  }
  Frequency = frequency;
  NoOfTicksArray.assign(NOOFRERUNS, 0);
  SortFunctionArray();
  FillFunctionSelectionRadioGroup();
  ReadIniFile(INIFILENAME);
  Caption = Caption + "   (" + SystemInfoCompiler() + " with " + SystemInfoCompilerSettings() +
            ") (" + TargetName() + " : " + SystemInfoCPUDetails() + ")";
  const std::string cpu = CPUString();
  FValidationFileName = OutputFileName("Validation", cpu);
  FBenchmarkFileName = OutputFileName("Benchmark", cpu);
  FResultsFileName = OutputFileName("Results", cpu);
  FResultList = std::make_unique<TStringList>();
  if (!FPlatform.OS().Arguments().empty()) {
    FPlatform.Window().Post([this] { WMPOSTPROCESSING(WM_POSTPROCESSING); });
  }
  DisableProcessWindowsGhosting();
  BenchmarkDataSet = LoadTestData(BENCHMARKDATAFILENAME);
  ValidateDataSet = LoadTestData(VALIDATEDATAFILENAME);
}

void TMainForm::FormClose() {
  WriteIniFile(INIFILENAME);
  FResultList.reset();
}

void TMainForm::ReadIniFile(const std::string& FileName) {
  FunctionSelectionRadioGroup.SetItemIndex(
      FPlatform.Settings().ReadInteger(FileName, kSettingsSection, kSelectedFunctionKey, 0));
  ShowErrorDialogCheckBox.Checked =
      FPlatform.Settings().ReadBool(FileName, kSettingsSection, kShowErrorDialogKey, false);
}

void TMainForm::WriteIniFile(const std::string& FileName) {
  FPlatform.Settings().WriteInteger(FileName, kSettingsSection, kSelectedFunctionKey,
                                    FunctionSelectionRadioGroup.ItemIndex());
  FPlatform.Settings().WriteBool(FileName, kSettingsSection, kShowErrorDialogKey,
                                 ShowErrorDialogCheckBox.Checked);
}

TTestDataArray TMainForm::LoadTestData(const std::string& FileName) {
  return LoadTestDataFile(FPlatform.OS().ProgramDirectory() + "/" + FileName);
}

}  // namespace trelvik
