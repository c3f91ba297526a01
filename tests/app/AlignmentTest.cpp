#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/Alignment.h"
#include "app/MainForm.h"
#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "support/AppFixture.h"
#include "validation/TestData.h"
#include "validation/Validation.h"

namespace trelvik {
namespace {

using Lines = std::vector<std::string>;

class AlignmentAnalysisTest : public TAppFixture {
 protected:
  void SetUp() override {
    TAppFixture::SetUp();
    MakeForm();
  }
  // The five boxes: score 1, score 2, spread, name 1, name 2.
  Lines Boxes() const {
    return {Form->AlignSpreadBench1Edit.Text, Form->AlignSpreadBench2Edit.Text,
            Form->AlignMaxSpreadBenchPercentageEdit.Text, Form->AlignFunctionName1Edit.Text,
            Form->AlignFunctionName2Edit.Text};
  }
};

TEST_F(AlignmentAnalysisTest, SpreadShowsTheFirstLargestPairOfVariants) {
  const std::string g6a = "InverseDCT_GMV_Pas_6_a", g6b = "InverseDCT_GMV_Pas_6_b";
  struct Case {
    Lines Report;
    Lines Boxes;
  };
  const std::vector<Case> cases = {
      {{g6a + "\t4\t1000", g6a + "\t4\t1100"}, {"1000", "1100", "9.5", g6a, g6a}},
      // Two pairs with the same spread: the first stays shown.
      {{g6a + "\t4\t1000", g6b + "\t8\t1100", g6a + "\t4\t1000"},
       {"1000", "1100", "9.5", g6a, g6b}},
      // Whole scores: six digits against five are far apart.
      {{g6a + "\t4\t123456", g6b + "\t8\t12345"}, {"123456", "12345", "163.6", g6a, g6b}},
      // Different kernels, or letters beyond "d", never pair; a spread of 0 is never shown.
      {{g6a + "\t4\t1000", "InverseDCT_GMV_Pas_7_a\t4\t1100", "X_e\t1\t10", "X_e\t1\t20",
        "Y_a\t1\t50", "Y_b\t1\t50"},
       {"", "", "", "", ""}},
      // Only score lines pair: a verdict, a failure line or an alignment digit is no score.
      {{"Z_a\tFailed\t9999", "Z_b\t1\tPassed", "Z_c\t1", "Z_d\t1\t500"}, {"", "", "", "", ""}},
      {{"Z_a\t1", "Z_b\t1\t200", "Z_c\t1\tFailed"}, {"", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    for (TEdit* edit : Form->EditBoxes()) edit->Text = "stale";
    FillReport(c.Report);
    Form->AlignmentTest();
    EXPECT_EQ(Boxes(), c.Boxes) << c.Report[0];
  }
}

TEST_F(AlignmentAnalysisTest, WithoutAPairTheBoxesAreEmptyAndEqualZeroScoresAgree) {
  // One line left (after Clean, say): the boxes describe it, so they show nothing.
  for (TEdit* edit : Form->EditBoxes()) edit->Text = "stale";
  FillReport({"A_a\t1\t100"});
  Form->AlignmentTest();
  EXPECT_EQ(Boxes(), (Lines{"", "", "", "", ""}));

  // Two scores of 0 agree (spread 0, not shown); the analysis goes on to the next pair.
  FillReport({"B_a\t1\t0", "B_b\t1\t0", "A_a\t1\t100", "A_b\t1\t110"});
  Form->AlignmentTest();
  EXPECT_EQ(Boxes(), (Lines{"100", "110", "9.5", "A_a", "A_b"}));
}

TEST_F(AlignmentAnalysisTest, AlignCheckAddsOneLinePerKernelAndFindsRepeatedDigits) {
  // Two kernels of different numbers: different variant keys, nothing to compare.
  TMainForm::RegisterFunction(State->Registry, "X_A_PAS_1_a", FakeKernelA);
  TMainForm::RegisterFunction(State->Registry, "X_A_PAS_2_a", FakeKernelB);
  Form->FillFunctionSelectionRadioGroup();
  Form->AlignCheckButtonClick(&Form->AlignCheckButton);
  const std::string digitA(1, AlignmentDigit(FakeKernelA));
  const std::string digitB(1, AlignmentDigit(FakeKernelB));
  EXPECT_EQ(Form->ReportRichEdit.Lines(),
            (Lines{"X_A_PAS_1_a\t" + digitA, "X_A_PAS_2_a\t" + digitB}));
  EXPECT_EQ(Form->AlignCheckEdit.Text, "");
  EXPECT_EQ(Form->AlignCheckEdit.Color, clGreen);
  EXPECT_EQ(Form->FunctionSelectionRadioGroup.ItemIndex(), 1);
  EXPECT_EQ(State->IDCTFunction, &FakeKernelB);

  // Lines the report already holds of these kernels (scores, verdicts, earlier checks) carry
  // the kernels' own digits and are no fault.
  FillReport({"X_A_PAS_2_a\t" + digitB + "\t500", "X_A_PAS_2_a\t" + digitB + "\tPassed",
              "X_A_PAS_2_a\t" + digitB});
  Form->AlignCheckButtonClick(&Form->AlignCheckButton);
  EXPECT_EQ(Form->AlignCheckEdit.Text, "");
  EXPECT_EQ(Form->AlignCheckEdit.Color, clGreen);
  EXPECT_EQ(Form->ReportRichEdit.Count(), 5);
}

TEST_F(AlignmentAnalysisTest, AlignCheckComparesTheDigitsOfTheRegisteredVariants) {
  // One kernel registered under several names lies at one address: one digit for all of them.
  struct Case {
    std::vector<std::string> Names;  // all registered with FakeKernelA
    std::string Verdict;
  };
  const std::vector<Case> cases = {
      {{"K_1_a", "K_1_b"}, "K_1"},
      {{"K_1_a", "K_2_a", "K_3_a"}, ""},  // different kernels: different variant keys
      {{"L_1_a", "K_1_a", "K_1_d"}, "K_1"},
      {{"K_1_a", "K_1_b", "K_1_c", "K_1_d", "K_1_e"}, "K_1"},
      // A name without an underscore is keyed by the whole name.
      {{"Kab", "Kcd"}, ""},
  };
  for (const auto& c : cases) {
    State->Registry.FunctionArray.clear();
    for (const auto& name : c.Names)
      TMainForm::RegisterFunction(State->Registry, name, FakeKernelA);
    MakeForm().FillFunctionSelectionRadioGroup();
    Form->AlignCheckButtonClick(&Form->AlignCheckButton);
    EXPECT_EQ(Form->AlignCheckEdit.Text, c.Verdict) << c.Names[0];
    EXPECT_EQ(Form->AlignCheckEdit.Color, c.Verdict.empty() ? clGreen : clRed);
    EXPECT_EQ(Form->ReportRichEdit.Count(), static_cast<int>(c.Names.size()));
  }
}

TEST_F(AlignmentAnalysisTest, AlignCheckOverTheRegisteredKernels) {
  RegisterAllKernels();
  State->Registry.SortFunctionArray();
  Form->FillFunctionSelectionRadioGroup();
  Form->AlignCheckButtonClick(&Form->AlignCheckButton);
  const int N = BuiltInKernelCount();
  ASSERT_EQ(Form->ReportRichEdit.Count(), N);
  for (int i = 0; i < N; ++i) {
    EXPECT_EQ(
        Form->ReportRichEdit.Get(i),
        State->Registry.FunctionArray[static_cast<size_t>(i)].FunctionName + "\t" +
            AlignmentDigit(State->Registry.FunctionArray[static_cast<size_t>(i)].FunctionPointer));
  }
  EXPECT_EQ(Form->AlignCheckEdit.Text, "");
  EXPECT_EQ(Form->AlignCheckEdit.Color, clGreen);
  EXPECT_EQ(Form->FunctionSelectionRadioGroup.ItemIndex(), N - 1);

  // A second check, now that the report holds every kernel's line (as after Benchmark All
  // or an earlier check), finds no fault either.
  Form->AlignCheckButtonClick(&Form->AlignCheckButton);
  EXPECT_EQ(Form->ReportRichEdit.Count(), 2 * N);
  EXPECT_EQ(Form->AlignCheckEdit.Text, "");
  EXPECT_EQ(Form->AlignCheckEdit.Color, clGreen);
}

class ThinningTest : public TAppFixture {
 protected:
  // A data file of NoOfSets sets whose first coefficient numbers the set.
  static TTestDataArray NumberedSets(int NoOfSets) {
    TTestDataArray sets(static_cast<size_t>(NoOfSets));
    for (int i = 0; i < NoOfSets; ++i) {
      auto& set = sets[static_cast<size_t>(i)];
      for (int k = 0; k < 64; ++k) {
        set.Coef[k] = static_cast<int16_t>(k == 0 ? i % 2000 : (i / 2000) * 64 + k);
        set.Quant[k] = 512 * (1 + (i + k) % 255);
      }
    }
    return sets;
  }
};

TEST_F(ThinningTest, APassRemovesWholeDataSetsAndKeepsTheRestInOrder) {
  const TTestDataArray original = NumberedSets(15000);  // 30,000 lines
  const std::filesystem::path path = BinDir / BENCHMARKDATAFILENAME;
  WriteFile(path, FormatTestData(original));
  TRandomGenerator random;
  ThinTestDataFile(path.string(), random);
  EXPECT_EQ(ReadLines(path).size(), 26000u);
  const TTestDataArray thinned = LoadTestDataFile(path.string());
  ASSERT_EQ(thinned.size(), 13000u);
  // Every remaining set is one of the originals, whole, in the old order; the last 1,999
  // lines (999 sets and a coefficient line) are never touched.
  size_t at = 0;
  for (const auto& set : thinned) {
    while (at < original.size() &&
           (std::memcmp(set.Coef, original[at].Coef, sizeof set.Coef) != 0 ||
            std::memcmp(set.Quant, original[at].Quant, sizeof set.Quant) != 0))
      ++at;
    ASSERT_LT(at, original.size()) << "a data set was broken or reordered";
    ++at;
  }
  for (size_t i = 0; i < 999; ++i) {
    EXPECT_EQ(std::memcmp(&thinned[thinned.size() - 1 - i], &original[original.size() - 1 - i],
                          sizeof(TTestData)),
              0);
  }
}

TEST_F(ThinningTest, EachDrawDeletesTheLinePairAtTheDrawnPlaceOfTheCurrentList) {
  // The draws as written: delete line r+1, then line r, of the list as it stands.
  std::vector<std::string> expected;
  for (int i = 0; i < 6100; ++i) expected.push_back("line " + std::to_string(i));
  TStringList file;
  file.Lines = expected;
  const std::filesystem::path path = BinDir / "lines.txt";
  file.SaveToFile(path.string());
  TRandomGenerator random{12345};
  TRandomGenerator replay = random;
  for (int n = 0; n < NoOfDatasetsRemove; ++n) {
    const int range = static_cast<int>(expected.size()) - 1 - NoOfDatasetsRemove;
    int r = static_cast<int>(replay.Random(static_cast<uint32_t>(range)));
    if (r % 2 != 0) ++r;
    expected.erase(expected.begin() + r + 1);
    expected.erase(expected.begin() + r);
  }
  ThinTestDataFile(path.string(), random);
  EXPECT_EQ(ReadLines(path), expected);
  EXPECT_EQ(random.State, replay.State);
}

TEST_F(ThinningTest, TheCommandThinsBothFilesAtLeastOnceAndStopsOnAMissingOne) {
  WriteFile(BinDir / BENCHMARKDATAFILENAME, FormatTestData(NumberedSets(3100)));
  WriteFile(BinDir / VALIDATEDATAFILENAME, FormatTestData(NumberedSets(3200)));
  const uint32_t stateBefore = State->ProgramRandom.State;
  MakeForm();
  Form->BitBtn1Click(&Form->BitBtn1);
  EXPECT_EQ(ReadLines(BinDir / BENCHMARKDATAFILENAME).size(), 2200u);
  EXPECT_EQ(ReadLines(BinDir / VALIDATEDATAFILENAME).size(), 2400u);
  EXPECT_NE(State->ProgramRandom.State, stateBefore);  // the program-wide generator was drawn from
  EXPECT_EQ(GetFileSize((BinDir / VALIDATEDATAFILENAME).string()),
            static_cast<int64_t>(ReadFile(BinDir / VALIDATEDATAFILENAME).size()));

  // Now both are too small for another pass: the error names the file, which stays as it is.
  const std::string before = ReadFile(BinDir / BENCHMARKDATAFILENAME);
  try {
    Form->BitBtn1Click(&Form->BitBtn1);
    FAIL() << "thinned a small file";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "IDCTDataFile: IDCTBenchmarkData.txt has too few lines to thin: 2200");
  }
  EXPECT_EQ(ReadFile(BinDir / BENCHMARKDATAFILENAME), before);

  std::filesystem::remove(BinDir / BENCHMARKDATAFILENAME);
  EXPECT_THROW(Form->BitBtn1Click(&Form->BitBtn1), EFOpenError);
  EXPECT_THROW(GetFileSize((BinDir / "missing.txt").string()), EFOpenError);
}

}  // namespace
}  // namespace trelvik
