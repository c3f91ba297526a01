#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "base/Exceptions.h"
#include "registry/FunctionRegistry.h"
#include "support/AppFixture.h"
#include "sysinfo/CpuIdentification.h"
#include "sysinfo/MachineDescription.h"
#include "validation/TestData.h"

namespace trelvik {
namespace {

class WindowCreationTest : public TAppFixture {
 protected:
  // The base goes first: it makes the directories the data files are written to, and it empties
  // the registry, which would undo the registration if it ran later.
  void SetUp() override {
    TAppFixture::SetUp();
    RegisterAllKernels();
    WriteDefaultDataFiles();
  }
  // Valid only after SetUp, which sets ConfigDir; MakeForm gives the same directory to the
  // platform for its settings.
  std::filesystem::path IniPath() const { return ConfigDir / INIFILENAME; }
  void WriteIni(const std::string& Body) const { WriteFile(IniPath(), Body); }
};

TEST_F(WindowCreationTest, WithoutSettingsTheFirstKernelIsSelectedAndCloseWritesDefaults) {
  TMainForm& form = MakeForm();
  form.FormCreate();
  EXPECT_EQ(form.FunctionSelectionRadioGroup.Count(), BuiltInKernelCount());
  EXPECT_EQ(form.FunctionSelectionRadioGroup.ItemIndex(), 0);
  // The first of the sorted registry (which of the kernels that is, RegistryTest pins).
  const std::string First = State->Registry.FunctionArray[0].FunctionName;
  EXPECT_EQ(form.FunctionSelectionRadioGroup.Item(0), First);
  EXPECT_EQ(State->IDCTFunction, State->Registry.FunctionArray[0].FunctionPointer);
  EXPECT_FALSE(form.ShowErrorDialogCheckBox.Checked);
  // The system's rate: nanoseconds on Linux, QueryPerformanceFrequency's on Windows.
  int64_t SystemFrequency = 0;
  ASSERT_TRUE(Platform->QueryPerformanceFrequency(SystemFrequency));
  EXPECT_EQ(form.Frequency, SystemFrequency);
  EXPECT_EQ(form.NoOfTicksArray.size(), 2u);
  EXPECT_EQ(form.ReportRichEdit.Count(), 0);
  EXPECT_EQ(form.ReportRichEdit.TabStops, (std::vector<int>{130, 180}));
  EXPECT_EQ(State->BenchmarkDataSet.size(), 4u);
  EXPECT_EQ(State->ValidateDataSet.size(), 3u);
  ASSERT_NE(form.FResultList, nullptr);
  EXPECT_FALSE(std::filesystem::exists(IniPath()));

  form.FormClose();
  EXPECT_EQ(form.FResultList, nullptr);
  EXPECT_EQ(ReadLines(IniPath()),
            (std::vector<std::string>{"[Settings]", "SelectedFunction=0",
                                      "SelectedFunctionName=" + First, "ShowErrorDialog=0"}));
}

TEST_F(WindowCreationTest, StoredSelectionIsClampedAndReadInEveryNumberForm) {
  struct Case {
    std::string Stored;
    int Value;  // as read: 0 for what is no integer
  };
  const std::vector<Case> cases = {
      {"3", 3},   {"99", 99}, {"-5", -5},  {"$A", 10}, {"$4", 4},
      {"0x5", 5}, {"0X6", 6}, {"  7 ", 7}, {"abc", 0}, {"", 0},
      {"3.5", 0}, {"$", 0},   {"0x", 0},   {"12x", 0}, {"99999999999", 0},
  };
  const int Last = BuiltInKernelCount() - 1;
  ASSERT_LT(Last, 99);  // so that 99 is clamped
  for (const auto& c : cases) {
    WriteIni("[Settings]\nSelectedFunction=" + c.Stored + "\nShowErrorDialog=1\n");
    State->IDCTFunction = nullptr;
    TMainForm& form = MakeForm();
    form.FormCreate();
    const int Index = std::clamp(c.Value, 0, Last);
    EXPECT_EQ(form.FunctionSelectionRadioGroup.ItemIndex(), Index) << c.Stored;
    // The selected entry and the current kernel agree, also for an index below the list.
    EXPECT_EQ(State->IDCTFunction,
              State->Registry.FunctionArray[static_cast<size_t>(Index)].FunctionPointer)
        << c.Stored;
    EXPECT_TRUE(form.ShowErrorDialogCheckBox.Checked);
  }
}

TEST_F(WindowCreationTest, AStoredNameOfARegisteredKernelWinsOverTheIndex) {
  struct Case {
    std::string Stored;  // the section's lines
    std::string Selected;
  };
  ASSERT_EQ(State->Registry.FunctionArray.size(), static_cast<size_t>(BuiltInKernelCount()));
  State->Registry.SortFunctionArray();  // as window creation sorts it
  const std::string Third = State->Registry.FunctionArray[2].FunctionName;
  // The stored index must name another kernel than the stored name for the name to win.
  ASSERT_NE(State->Registry.FunctionArray[7].FunctionName, "InverseDCT_Ref_Pas_1_a");
  const std::vector<Case> cases = {
      {"SelectedFunction=7\nSelectedFunctionName=InverseDCT_Ref_Pas_1_a", "InverseDCT_Ref_Pas_1_a"},
      {"SelectedFunctionName=" + Third, Third},
      {"SelectedFunction=2\nSelectedFunctionName=InverseDCT_Gone_Pas_1_a", Third},
      {"SelectedFunction=2\nSelectedFunctionName=", Third},
      {"SelectedFunction=2\nSelectedFunctionName=inversedct_ref_pas_1_a", Third},
  };
  for (const auto& c : cases) {
    WriteIni("[Settings]\n" + c.Stored + "\n");
    TMainForm& form = MakeForm();
    form.FormCreate();
    const int index = form.FunctionSelectionRadioGroup.ItemIndex();
    ASSERT_GE(index, 0) << c.Stored;
    EXPECT_EQ(form.FunctionSelectionRadioGroup.Item(index), c.Selected) << c.Stored;
    EXPECT_EQ(State->IDCTFunction,
              State->Registry.FunctionArray[static_cast<size_t>(index)].FunctionPointer);
  }

  // A kernel added ahead of the saved one shifts the index; the name still finds it.
  TMainForm& form = MakeForm();
  form.FormCreate();
  form.FunctionSelectionRadioGroup.SetItemIndex(4);
  const std::string saved = form.FunctionSelectionRadioGroup.Item(4);
  form.FormClose();
  TMainForm::RegisterFunction(State->Registry, "InverseDCT_GMV_Pas_5_a", FakeKernelA);
  TMainForm& later = MakeForm();
  later.FormCreate();
  ASSERT_EQ(later.FunctionSelectionRadioGroup.Item(5), saved) << "the new kernel sorts ahead";
  EXPECT_EQ(later.FunctionSelectionRadioGroup.ItemIndex(), 5);
  EXPECT_EQ(State->IDCTFunction, State->Registry.FunctionArray[5].FunctionPointer);
}

TEST_F(WindowCreationTest, BooleanIsAnyNonZeroIntegerAndIsWrittenAsOneOrZero) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"1", true}, {"0", false}, {"-1", true}, {"$10", true}, {"true", false}, {"yes", false}};
  for (const auto& [stored, checked] : cases) {
    WriteIni("[other]\nkeep=me\n\n[settings]\nshowerrordialog=" + stored + "\n");
    TMainForm& form = MakeForm();
    form.FormCreate();
    EXPECT_EQ(form.ShowErrorDialogCheckBox.Checked, checked) << stored;
    form.ShowErrorDialogCheckBox.Checked = !checked;
    form.FunctionSelectionRadioGroup.SetItemIndex(9);
    form.FormClose();
    // Keys and sections are matched without regard to case; other sections survive.
    EXPECT_EQ(ReadLines(IniPath()),
              (std::vector<std::string>{
                  "[other]", "keep=me", "", "[settings]",
                  std::string("showerrordialog=") + (checked ? "0" : "1"), "SelectedFunction=9",
                  "SelectedFunctionName=" + State->Registry.FunctionArray[9].FunctionName}))
        << stored;
  }
}

TEST_F(WindowCreationTest, CloseThatCannotWriteTheSettingsRaisesAndKeepsTheWindow) {
  TMainForm& form = MakeForm();
  // Runs while the path is still free, so creation succeeds and only the write at close meets the
  // directory.
  form.FormCreate();
  // The settings file's place is taken by a directory: nothing can be written there.
  std::filesystem::create_directories(IniPath());
  try {
    form.FormClose();
    FAIL() << "close went through";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.Message().find(INIFILENAME), std::string::npos) << e.Message();
  }
  // FormClose releases the list when it succeeds, as the first test shows. Its presence here means
  // the failed write came before the release and the window can still be used.
  EXPECT_NE(form.FResultList, nullptr);
}

// The caption and the file names come from the processor start-up identified into the state: a
// generic target adds vendor, family and model, a processor-specific one names itself.
TEST_F(WindowCreationTest, CaptionAndFileNamesDescribeTheMachine) {
  struct Case {
    TVendor Vendor;
    uint8_t Family, Model;
    TZorvexTarget Target;
    const char* Details;
    const char* FileCPU;
  };
  const Case cases[] = {
      {cvIntel, 15, 2, ztBlendedSSE2, "Intel MMX SSE SSE2", "Blended_SSE2_Intel_F15_M2"},
      {cvAMD, 25, 33, ztBlendedSSE2, "AMD MMX SSE SSE2", "Blended_SSE2_AMD_F25_M33"},
      {cvIntel, 15, 2, ztP4N, "Intel MMX SSE SSE2", "Northwood"},
      {cvAMD, 15, 43, ztAmd64_SSE3, "AMD MMX SSE SSE2", "AMD_64X2"},
  };
  const std::string version = GetFormattedVersion();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FileCPU);
    State->CPU = TCPU{};
    State->CPU.Vendor = c.Vendor;
    State->CPU.EffFamily = c.Family;
    State->CPU.EffModel = c.Model;
    for (TInstructions m : {isFPU, isCMOV, isMMX, isSSE, isSSE2})
      State->CPU.InstructionSupport.Include(m);
    State->ZorvexTarget = c.Target;
    TMainForm& form = MakeForm();
    form.FormCreate();
    EXPECT_EQ(form.Caption, "Trelvik for Zorvex Version 0.6.0   (" + SystemInfoCompiler() +
                                " with " + SystemInfoCompilerSettings() + ") (" +
                                std::string(ZorvexTargetStr[c.Target]) + " : " + c.Details + ")");
    const std::string cpu = c.FileCPU;
    EXPECT_EQ(form.FValidationFileName, "IDCT_" + version + "_Validation_" + cpu + ".txt");
    EXPECT_EQ(form.FBenchmarkFileName, "IDCT_" + version + "_Benchmark_" + cpu + ".txt");
    EXPECT_EQ(form.FResultsFileName, "IDCT_" + version + "_Results_" + cpu + ".txt");
  }
}

TEST_F(WindowCreationTest, EveryEditBoxStartsEmpty) {
  TMainForm& form = MakeForm();
  // Old text is put in first, since boxes that were empty from the start would pass without
  // FormCreate clearing them. The same goes for the report line below.
  for (TEdit* edit : form.EditBoxes()) edit->Text = "old";
  form.ReportRichEdit.Add("old\tline");
  form.FormCreate();
  EXPECT_EQ(form.EditBoxes().size(), 11u);
  for (TEdit* edit : form.EditBoxes()) EXPECT_EQ(edit->Text, "");
  EXPECT_EQ(form.ReportRichEdit.Count(), 0);
}

TEST_F(WindowCreationTest, DataErrorsStopCreationAfterTheSettings) {
  // A defect in the benchmark file leaves both data sets empty; one in the validation file
  // leaves the benchmark data loaded.
  WriteFile(BinDir / BENCHMARKDATAFILENAME, "coefficients: 1,\r\nQuantizations: 1,\r\n");
  TMainForm& form = MakeForm();
  try {
    form.FormCreate();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(),
              "IDCTDataFile: IDCTBenchmarkData.txt is corrupt at line: 0 "
              "coefficients: 1,");
  }
  EXPECT_TRUE(State->BenchmarkDataSet.empty());
  EXPECT_TRUE(State->ValidateDataSet.empty());
  EXPECT_NE(form.FResultList, nullptr);  // the steps before the data stay done
  EXPECT_EQ(form.FunctionSelectionRadioGroup.Count(), BuiltInKernelCount());

  WriteDefaultDataFiles();
  std::filesystem::remove(BinDir / VALIDATEDATAFILENAME);
  TMainForm& second = MakeForm();
  try {
    second.FormCreate();
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message().rfind(
                  "Cannot open file \"" + (BinDir / VALIDATEDATAFILENAME).string() + "\". ", 0),
              0u)
        << e.Message();
  }
  EXPECT_EQ(State->BenchmarkDataSet.size(), 4u);
  EXPECT_TRUE(State->ValidateDataSet.empty());
}

TEST_F(WindowCreationTest, CounterAndRegistryErrorsStopCreationBeforeTheList) {
  // No counter frequency: the error names the call and nothing after it is done.
  struct TNoCounterPlatform : TRecordingPlatform {
    using TRecordingPlatform::TRecordingPlatform;
    bool QueryPerformanceFrequency(int64_t&) override { return false; }
  } platform({}, ConfigDir.string(), (BinDir / "trelvik").string());
  TMainForm form(platform, *State);
  try {
    form.FormCreate();
    FAIL() << "no error";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), "QueryPerformanceFrequency failed");
  }
  EXPECT_EQ(form.FunctionSelectionRadioGroup.Count(), 0);
  EXPECT_TRUE(form.NoOfTicksArray.empty());
  EXPECT_EQ(form.FResultList, nullptr);

  // A kernel name without a number stops the sort, and with it the rest of window creation.
  TMainForm::RegisterFunction(State->Registry, "InverseDCT_XY_Pas_one_a", FakeKernelA);
  TMainForm& second = MakeForm();
  try {
    second.FormCreate();
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'one' is not a valid integer value");
  }
  EXPECT_EQ(second.FunctionSelectionRadioGroup.Count(), 0);
  EXPECT_EQ(second.Caption, "Trelvik for Zorvex Version 0.6.0");
  EXPECT_TRUE(State->BenchmarkDataSet.empty());
}

TEST_F(WindowCreationTest, ArgumentsPostTheBatchMessageAndAboutGoesThroughThePlatform) {
  TMainForm& form = MakeForm({"nothing-known"});
  form.FormCreate();
  form.AboutSpeedButtonClick(&form.AboutSpeedButton);
  EXPECT_EQ(Platform->AboutBoxes, 1);
  // The posted message runs only from the message loop; an unknown argument does nothing.
  Platform->ProcessPostedMessages();
  // Empty records mean the batch message neither ended the program nor reported an error for the
  // unknown argument.
  EXPECT_TRUE(Platform->ExitCodes.empty());
  EXPECT_TRUE(Platform->ErrorBoxes.empty());
}

}  // namespace
}  // namespace trelvik
