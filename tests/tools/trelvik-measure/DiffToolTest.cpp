// trelvik-measure diff over two results files: the change per kernel, "~" where the U test
// finds none, and a Markdown table no kernel name can break.

#include <gtest/gtest.h>

#include <filesystem>

#include "ResultsTestSupport.h"

namespace trelvik {
namespace {

TKernelResult Timed(const std::string& Name, double Ns) {
  TKernelResult K;
  K.Name = Name;
  K.Digit = "0";
  K.Passed = true;
  TTimingRecord T;
  for (int I = 0; I < 10; ++I) T.NsPerBlock.push_back(Ns + 0.01 * I);
  T.MedianNs = Ns + 0.045;
  T.IntervalLow = Ns + 0.01;
  T.IntervalHigh = Ns + 0.08;
  T.Rank = 1;
  K.Timing = T;
  return K;
}

TEST(DiffToolTest, ChangesAreTestedAndTheMarkdownTableHoldsAnyName) {
  TTempDir Dir("diff");
  // A line break cannot reach here: the reader refuses control characters in any text.
  const std::string Odd = "InverseDCT_Odd|name # heading_Pas_2_a";
  TRunResult Old = SampleRun("host-a", "measurement"), New = Old;
  Old.Kernels = {Timed("InverseDCT_Ref_Pas_1_a", 10), Timed(Odd, 5)};
  New.Kernels = {Timed("InverseDCT_Ref_Pas_1_a", 12), Timed(Odd, 5)};
  AppendResults(Dir.File("old.jsonl"), Old);
  AppendResults(Dir.File("new.jsonl"), New);
  const std::string Tool = std::string("'") + TRELVIK_MEASURE_TOOL + "' diff '" +
                           Dir.File("old.jsonl") + "' '" + Dir.File("new.jsonl") + "'";

  const TRun Text = Shell(Tool, Dir);
  ASSERT_EQ(Text.Exit, 0) << Text.Err;
  EXPECT_NE(Text.Out.find("InverseDCT_Ref_Pas_1_a"), std::string::npos) << Text.Out;
  EXPECT_NE(Text.Out.find("+19.9%"), std::string::npos) << Text.Out;
  EXPECT_NE(Text.Out.find("+0.0% ~"), std::string::npos) << Text.Out;

  const TRun Md = Shell(Tool + " --markdown", Dir);
  ASSERT_EQ(Md.Exit, 0) << Md.Err;
  EXPECT_NE(
      Md.Out.find(
          "| InverseDCT\\_Odd\\|name \\# heading\\_Pas\\_2\\_a | 5.04 | 5.04 | +0.0% ~ | 1 |"),
      std::string::npos)
      << Md.Out;
  // Header, rule and one line per kernel.
  EXPECT_EQ(std::count(Md.Out.begin(), Md.Out.end(), '\n'), 4);

  const TRun One = Shell(Tool.substr(0, Tool.rfind(" '")), Dir);
  EXPECT_EQ(One.Exit, 2);
  EXPECT_NE(One.Err.find("diff needs two results files"), std::string::npos);
}

TKernelResult Benchmarked(const std::string& Name, double Ns) {
  TKernelResult K;
  K.Name = Name;
  K.Digit = "0";
  K.Passed = true;
  K.NsPerBlock = Ns;
  return K;
}

// --fail-above: a slow-down beyond it fails, whether the U test finds it or cannot test it;
// one within it, one the test does not find, or a speed-up does not.
TEST(DiffToolTest, FailAboveExitsThreeOnASlowDownBeyondItThatIsNotNoise) {
  TTempDir Dir("diff-gate");
  TRunResult Old = SampleRun("host-a", "measurement"), New = Old;
  // Spread samples whose median is up by 10%, a change the U test does not find.
  TKernelResult Noisy = Timed("InverseDCT_Noisy_Pas_3_a", 10), NoisyNew = Noisy;
  Noisy.Timing->NsPerBlock = {8, 9, 10, 11, 12, 8, 9, 10, 11, 12};
  Noisy.Timing->MedianNs = 10;
  Noisy.Timing->IntervalLow = 9;
  Noisy.Timing->IntervalHigh = 11;
  NoisyNew.Timing->NsPerBlock = {8, 9, 11, 11, 12, 8, 9, 11, 11, 12};
  NoisyNew.Timing->MedianNs = 11;
  NoisyNew.Timing->IntervalLow = 9;
  NoisyNew.Timing->IntervalHigh = 11;
  Old.Kernels = {Timed("InverseDCT_Ref_Pas_1_a", 10), Noisy,
                 Benchmarked("InverseDCT_B_Pas_2_a", 10)};
  AppendResults(Dir.File("old.jsonl"), Old);
  struct Case {
    double RefNs, BNs;
    const char* Gate;
    int Exit;
    const char* Named;  // the kernel standard error names, or nullptr for none
  };
  const Case Cases[] = {
      {10.42, 10, "--fail-above=4", 3, "InverseDCT_Ref_Pas_1_a slower by +4.2% (p "},
      {10.42, 10, "--fail-above=5", 0, nullptr},
      {10.42, 10, "", 0, nullptr},
      {9, 10, "--fail-above=0", 0, nullptr},
      {10, 10.5, "--fail-above=4%", 3,
       "InverseDCT_B_Pas_2_a slower by +5.0% (not tested: no repeated timings)"},
  };
  for (const Case& C : Cases) {
    New.Kernels = {Timed("InverseDCT_Ref_Pas_1_a", C.RefNs), NoisyNew,
                   Benchmarked("InverseDCT_B_Pas_2_a", C.BNs)};
    std::filesystem::remove(Dir.File("new.jsonl"));
    AppendResults(Dir.File("new.jsonl"), New);
    const TRun R = Shell(std::string("'") + TRELVIK_MEASURE_TOOL + "' diff '" +
                             Dir.File("old.jsonl") + "' '" + Dir.File("new.jsonl") + "' " + C.Gate,
                         Dir);
    EXPECT_EQ(R.Exit, C.Exit) << C.Gate << " " << C.RefNs << "\n" << R.Out << R.Err;
    if (C.Named != nullptr) {
      EXPECT_NE(R.Err.find(C.Named), std::string::npos) << R.Err;
    }
    EXPECT_EQ(R.Err.find("Noisy"), std::string::npos) << "noise is no slow-down: " << R.Err;
  }
  const TRun Bad =
      Shell(std::string("'") + TRELVIK_MEASURE_TOOL + "' diff '" + Dir.File("old.jsonl") + "' '" +
                Dir.File("new.jsonl") + "' --fail-above=-1",
            Dir);
  EXPECT_EQ(Bad.Exit, 2) << Bad.Err;
}

}  // namespace
}  // namespace trelvik
