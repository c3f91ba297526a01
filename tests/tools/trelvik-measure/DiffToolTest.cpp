// trelvik-measure diff over two results files: the change per kernel, "~" where the U test
// finds none, and a Markdown table no kernel name can break.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace trelvik
