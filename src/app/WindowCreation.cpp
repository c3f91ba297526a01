// Window creation, the settings file and the close step.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/BatchMode.h"
#include "app/CommandLine.h"
#include "app/MainForm.h"
#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "benchmark/TimingHarness.h"
#include "catalog/KernelPatterns.h"
#include "results/MachineInfo.h"
#include "sysinfo/CpuIdentification.h"
#include "sysinfo/MachineDescription.h"

namespace trelvik {
namespace {

constexpr const char* kSettingsSection = SETTINGSSECTION;
constexpr const char* kSelectedFunctionKey = "SelectedFunction";
// The selected kernel by name: a kernel added to the list does not shift the selection.
constexpr const char* kSelectedFunctionNameKey = "SelectedFunctionName";
constexpr const char* kShowErrorDialogKey = "ShowErrorDialog";
// Seconds one validation test of one kernel may take; a timing job gets six times as long.
constexpr const char* kJobTimeLimitKey = "JobTimeLimit";
constexpr int kDefaultJobTimeLimit = 10;
// Seconds the seven validation tests of one kernel may take together; six tests' worth.
constexpr const char* kKernelTimeLimitKey = "KernelTimeLimit";
// Run no kernel where the runner's file system rules or seccomp filter cannot be had.

std::string TargetName(TZorvexTarget ZorvexTarget) {
  return std::string(ZorvexTargetStr[ZorvexTarget]);
}

// The machine part of the output file names: a processor-specific target names itself; a
// generic one adds vendor, family and model.
std::string CPUString(const TCPU& CPU, TZorvexTarget ZorvexTarget) {
  if (ZorvexTarget >= 5) return TargetName(ZorvexTarget);
  char tail[64];
  std::snprintf(tail, sizeof tail, "_F%d_M%d", CPU.EffFamily, CPU.EffModel);
  return TargetName(ZorvexTarget) + "_" + std::string(VendorStr[CPU.Vendor]) + tail;
}

std::string OutputFileName(const std::string& Kind, const std::string& CPUText) {
  return std::string(CHALLENGE_NAME) + "_" + GetFormattedVersion() + "_" + Kind + "_" + CPUText +
         ".txt";
}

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
  FState.Registry.SortFunctionArray();
  const std::string Unmatched = SelectKernels(KernelPatterns(FPlatform.OS().Arguments()));
  FillFunctionSelectionRadioGroup();
  ReadIniFile(INIFILENAME);
  Caption = Caption + "   (" + SystemInfoCompiler() + " with " + SystemInfoCompilerSettings() +
            ") (" + TargetName(FState.ZorvexTarget) + " : " + SystemInfoCPUDetails(FState.CPU) +
            ")";
  const std::string cpu = CPUString(FState.CPU, FState.ZorvexTarget);
  FValidationFileName = OutputFileName("Validation", cpu);
  FBenchmarkFileName = OutputFileName("Benchmark", cpu);
  FResultsFileName = OutputFileName("Results", cpu);
  FResultList = std::make_unique<TStringList>();
  if (!FPlatform.OS().Arguments().empty()) {
    FPlatform.Window().Post([this] { WMPOSTPROCESSING(WM_POSTPROCESSING); });
  }
  // Windows' ghosting switch has no Linux counterpart: there is nothing to turn off here.
  FDataFileInfo.clear();
  FState.BenchmarkDataSet = TDataSets(LoadDataFile(BENCHMARKDATAFILENAME, FBenchmarkDataError));
  FState.ValidateDataSet = TDataSets(LoadDataFile(VALIDATEDATAFILENAME, FValidateDataError));
  if (!Unmatched.empty()) {
    // A plug-in that was refused is often why nothing matches: it is named too.
    std::string Text = Unmatched;
    for (const std::string& Problem : FState.StartupProblems) Text += "\n" + Problem;
    throw Exception(Text);
  }
  ReportStartupProblems();
}

std::string TMainForm::SelectKernels(const std::vector<std::string>& Patterns) {
  if (Patterns.empty()) return {};
  TKernelChoice Choice = ChooseKernels(FState.Registry.FunctionArray, Patterns);
  // Nothing selected leaves the list as it was: the error says why.
  if (Choice.Kernels.empty()) return NoKernelMatches(Patterns);
  for (const std::string& Warning : Choice.Warnings()) FPlatform.Dialogs().ReportToConsole(Warning);
  FState.Registry.FunctionArray = std::move(Choice.Kernels);
  return {};
}

void TMainForm::ReportStartupProblems() {
  const std::vector<std::string>& StartupProblems = FState.StartupProblems;
  if (StartupProblems.empty()) return;
  if (IsBatchRun(FPlatform.OS().Arguments())) {
    // The run still does all its work; its exit code then says that something was refused.
    for (const std::string& Problem : StartupProblems) FPlatform.Dialogs().ReportToConsole(Problem);
    FStartupFailed = true;
    return;
  }
  std::string Text = "Not loaded:";
  for (const std::string& Problem : StartupProblems) Text += "\n" + Problem;
  throw Exception(Text);
}

TTestDataArray TMainForm::LoadDataFile(const std::string& FileName, std::string& Error) {
  try {
    TDataFileDigest Digest;
    TTestDataArray Data = LoadTestData(FileName, &Digest);
    Error = Data.empty() ? NODATASETS : "";
    // The results records name the file as it was read, by the hash of the bytes read.
    FDataFileInfo.push_back(
        {FileName, Digest.Size, Digest.Sha256, static_cast<int64_t>(Data.size())});
    return Data;
  } catch (const std::exception& E) {
    Error = E.what();
    // A batch run's error goes to standard error, where nothing else tells which file it was:
    // it is named as a command names it. The window's box keeps the loader's message.
    if (IsBatchRun(FPlatform.OS().Arguments())) throw Exception(NoTestDataMessage(FileName, Error));
    throw;
  }
}

std::string TMainForm::NoTestDataMessage(const std::string& FileName,
                                         const std::string& Error) const {
  return "No test data: " + PathInDirectory(FPlatform.OS().ProgramDirectory(), FileName) + ": " +
         Error;
}

void TMainForm::RequireTestData(bool Validation) {
  const auto Require = [this](const char* FileName, const std::string& Error) {
    if (!Error.empty()) throw Exception(NoTestDataMessage(FileName, Error));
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
  const int Limit = FPlatform.Settings().ReadInteger(FileName, kSettingsSection, kJobTimeLimitKey,
                                                     kDefaultJobTimeLimit);
  TRunnerLimits& Limits = FState.Session.Limits;
  Limits.ValidationSeconds = Limit > 0 ? Limit : kDefaultJobTimeLimit;
  Limits.TimingSeconds = 6 * Limits.ValidationSeconds;
  const int KernelLimit =
      FPlatform.Settings().ReadInteger(FileName, kSettingsSection, kKernelTimeLimitKey, 0);
  Limits.KernelSeconds = KernelLimit > 0 ? KernelLimit : 6 * Limits.ValidationSeconds;
  Limits.RequireConfinement =
      Limits.RequireConfinement ||
      FPlatform.Settings().ReadBool(FileName, kSettingsSection, REQUIRECONFINEMENTKEY, false);
  Limits.AllowUnconfined =
      Limits.AllowUnconfined ||
      FPlatform.Settings().ReadBool(FileName, kSettingsSection, ALLOWUNCONFINEDKEY, false);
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

TTestDataArray TMainForm::LoadTestData(const std::string& FileName, TDataFileDigest* Digest) {
  const std::string Path = PathInDirectory(FPlatform.OS().ProgramDirectory(), FileName);
  const auto ReadAhead = FState.DataFilesReadAhead.find(Path);
  if (ReadAhead == FState.DataFilesReadAhead.end()) return LoadTestDataFile(Path, Digest);
  std::future<TReadDataFile> Reading = std::move(ReadAhead->second);
  FState.DataFilesReadAhead.erase(ReadAhead);
  TReadDataFile Read = Reading.get();  // what the reading raised, raised here
  if (Digest != nullptr) *Digest = Read.Digest;
  return std::move(Read.Data);
}

}  // namespace trelvik
