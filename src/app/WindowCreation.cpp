// Window creation, the settings file and the close step.
#include <algorithm>
#include <cstdio>
#include <exception>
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
// The selected kernel by name: a kernel added to the list does not shift the selection.
constexpr const char* kSelectedFunctionNameKey = "SelectedFunctionName";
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
  BenchmarkDataSet = LoadDataFile(BENCHMARKDATAFILENAME, FBenchmarkDataError);
  ValidateDataSet = LoadDataFile(VALIDATEDATAFILENAME, FValidateDataError);
}

TTestDataArray TMainForm::LoadDataFile(const std::string& FileName, std::string& Error) {
  try {
    TTestDataArray Data = LoadTestData(FileName);
    Error = Data.empty() ? NODATASETS : "";
    return Data;
  } catch (const std::exception& E) {
    Error = E.what();
    throw;
  }
}

void TMainForm::RequireTestData(bool Validation) {
  const auto Require = [this](const char* FileName, const std::string& Error) {
    if (!Error.empty()) {
      throw Exception("No test data: " + FPlatform.OS().ProgramDirectory() + "/" + FileName + ": " +
                      Error);
    }
  };
  // The benchmark file first: it is loaded first, so its error is the one that also kept the
  // validation file from loading.
  Require(BENCHMARKDATAFILENAME, FBenchmarkDataError);
  if (Validation) Require(VALIDATEDATAFILENAME, FValidateDataError);
}

void TMainForm::FormClose() {
  WriteIniFile(INIFILENAME);
  FResultList.reset();
}

void TMainForm::ReadIniFile(const std::string& FileName) {
  const TSettingsFile& Settings = FPlatform.Settings();
  const std::string Name =
      Settings.ReadString(FileName, kSettingsSection, kSelectedFunctionNameKey, "");
  int Index = -1;
  for (int I = 0; I < FunctionSelectionRadioGroup.Count() && !Name.empty(); ++I) {
    if (FunctionSelectionRadioGroup.Item(I) == Name) {
      Index = I;
      break;
    }
  }
  if (Index < 0) {
    // Clamped into the list, so that the selected entry is the current kernel's.
    const int Last = FunctionSelectionRadioGroup.Count() - 1;
    Index = std::clamp(Settings.ReadInteger(FileName, kSettingsSection, kSelectedFunctionKey, 0), 0,
                       std::max(Last, 0));
  }
  FunctionSelectionRadioGroup.SetItemIndex(Index);
  ShowErrorDialogCheckBox.Checked =
      FPlatform.Settings().ReadBool(FileName, kSettingsSection, kShowErrorDialogKey, false);
}

void TMainForm::WriteIniFile(const std::string& FileName) {
  const int Selected = FunctionSelectionRadioGroup.ItemIndex();
  FPlatform.Settings().WriteInteger(FileName, kSettingsSection, kSelectedFunctionKey, Selected);
  FPlatform.Settings().WriteString(
      FileName, kSettingsSection, kSelectedFunctionNameKey,
      Selected >= 0 ? FunctionSelectionRadioGroup.Item(Selected) : std::string());
  FPlatform.Settings().WriteBool(FileName, kSettingsSection, kShowErrorDialogKey,
                                 ShowErrorDialogCheckBox.Checked);
}

TTestDataArray TMainForm::LoadTestData(const std::string& FileName) {
  return LoadTestDataFile(FPlatform.OS().ProgramDirectory() + "/" + FileName);
}

}  // namespace trelvik
