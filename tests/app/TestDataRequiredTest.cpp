// Commands over test data that did not load: they refuse before any work, with an error that
// names the file and why, instead of verdicts and scores over no data.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "base/Exceptions.h"
#include "support/AppFixture.h"
#include "validation/TestData.h"

namespace trelvik {
namespace {

class TestDataRequiredTest : public TAppFixture {
 protected:
  void SetUp() override {
    TAppFixture::SetUp();
    RegisterAllKernels();
  }
};

TEST_F(TestDataRequiredTest, ACommandNeedingAFileThatDidNotLoadRaisesAndWritesNothing) {
  enum TBreak {
    MissingBenchmark,
    CorruptBenchmark,
    EmptyBenchmark,
    MissingValidate,
    EmptyValidate
  };
  struct TCommand {
    const char* Name;
    void (TMainForm::*Click)(TObject*);
    bool Validation;  // needs the validation file as well as the benchmark file
  };
  const TCommand Commands[] = {
      {"Validate", &TMainForm::ValidateButtonClick, true},
      {"Validate All", &TMainForm::ValidateAllButtonClick, true},
      {"Benchmark", &TMainForm::BenchmarkButtonClick, false},
      {"Benchmark All", &TMainForm::BenchmarkAllButtonClick, false},
      {"Bench Test", &TMainForm::BenchTestButtonClick, false},
  };
  struct TCase {
    const char* Name;
    TBreak Break;
    const char* File;  // the file the error names
  };
  const TCase Cases[] = {
      {"missing benchmark file", MissingBenchmark, BENCHMARKDATAFILENAME},
      {"corrupt benchmark file", CorruptBenchmark, BENCHMARKDATAFILENAME},
      {"benchmark file without data sets", EmptyBenchmark, BENCHMARKDATAFILENAME},
      {"missing validation file", MissingValidate, VALIDATEDATAFILENAME},
      {"validation file without data sets", EmptyValidate, VALIDATEDATAFILENAME},
  };
  for (const TCase& C : Cases) {
    for (const TCommand& Command : Commands) {
      WriteDefaultDataFiles();
      switch (C.Break) {
        case MissingBenchmark:
          std::filesystem::remove(BinDir / BENCHMARKDATAFILENAME);
          break;
        case CorruptBenchmark:
          WriteFile(BinDir / BENCHMARKDATAFILENAME, "Coefficients: x\r\n");
          break;
        case EmptyBenchmark:
          WriteFile(BinDir / BENCHMARKDATAFILENAME, "");
          break;
        case MissingValidate:
          std::filesystem::remove(BinDir / VALIDATEDATAFILENAME);
          break;
        case EmptyValidate:
          WriteFile(BinDir / VALIDATEDATAFILENAME, "");
          break;
      }
      TMainForm& F = MakeForm();
      // The start-up error (the box before the window opens) is the loader's message.
      std::string LoaderMessage = NODATASETS;
      try {
        F.FormCreate();
      } catch (const Exception& E) {
        LoaderMessage = E.Message();
      }
      const bool Affected = Command.Validation || C.File == std::string(BENCHMARKDATAFILENAME);
      const std::string What = std::string(C.Name) + ", " + Command.Name;
      TButton Sender;
      if (Affected) {
        try {
          (F.*Command.Click)(&Sender);
          ADD_FAILURE() << What << ": no error";
        } catch (const Exception& E) {
          EXPECT_EQ(E.Message(),
                    "No test data: " + (BinDir / C.File).string() + ": " + LoaderMessage)
              << What;
        }
        EXPECT_EQ(F.ReportRichEdit.Count(), 0) << What;
        EXPECT_EQ(Platform->WorkerRuns, 0) << What;
        EXPECT_TRUE(Platform->PriorityRequests.empty()) << What;
        EXPECT_FALSE(std::filesystem::exists(Dir / F.FValidationFileName)) << What;
        EXPECT_FALSE(std::filesystem::exists(Dir / F.FBenchmarkFileName)) << What;
        EXPECT_FALSE(F.Progress.Active) << What;
      } else {
        // A benchmark command needs only the benchmark file.
        EXPECT_NO_THROW((F.*Command.Click)(&Sender)) << What;
        EXPECT_GT(F.ReportRichEdit.Count(), 0) << What;
      }
      for (TButton* B : {&F.ValidateButton, &F.ValidateAllButton, &F.BenchmarkButton,
                         &F.BenchmarkAllButton, &F.BenchTestButton})
        EXPECT_NE(B->Caption, "Running") << What;
      TearDown();
      SetUp();
    }
  }
}

TEST_F(TestDataRequiredTest, WindowCreationThatStopsEarlyLeavesBothFilesNotLoaded) {
  // A kernel name without a number stops creation before either file is read.
  WriteDefaultDataFiles();
  TMainForm::RegisterFunction(State->Registry, "InverseDCT_XY_Pas_one_a", FakeKernelA);
  TMainForm& F = MakeForm();
  EXPECT_THROW(F.FormCreate(), EConvertError);
  F.FunctionSelectionRadioGroup.AddItem("InverseDCT_XY_Pas_one_a");
  try {
    F.BenchmarkButtonClick(&F.BenchmarkButton);
    FAIL() << "no error";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(),
              "No test data: " + (BinDir / BENCHMARKDATAFILENAME).string() + ": " + NOTLOADEDYET);
  }
  EXPECT_EQ(F.ReportRichEdit.Count(), 0);

  // Both files loaded: the errors are gone and the commands run.
  State->Registry.FunctionArray.clear();
  RegisterAllKernels();
  TMainForm& G = MakeForm();
  G.FormCreate();
  EXPECT_EQ(G.FBenchmarkDataError, "");
  EXPECT_EQ(G.FValidateDataError, "");
  G.ValidateButtonClick(&G.ValidateButton);
  EXPECT_EQ(G.ReportRichEdit.Count(), 1);
}

}  // namespace
}  // namespace trelvik
