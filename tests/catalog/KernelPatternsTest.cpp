#include "catalog/KernelPatterns.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

const std::vector<TFunctionEntry> All = {{"InverseDCT_Ref_Pas_1_a"},
                                         {"InverseDCT_GMV_Pas_10_a"},
                                         {"InverseDCT_GMV_Pas_1_b"},
                                         {"InverseDCT_Plug_Pas_3_a", nullptr, "/k/plug.so", '4'}};

std::vector<std::string> Names(const std::vector<TFunctionEntry>& Kernels) {
  std::vector<std::string> names;
  for (const TFunctionEntry& k : Kernels) names.push_back(k.FunctionName);
  return names;
}

// The cases of trelvik-measure's own pattern test (it was in its report test), now the one
// matcher of the program and every tool.
TEST(KernelPatternsTest, PatternsChooseInTheListsOrder) {
  struct {
    const char* List;
    std::vector<std::string> Names;
  } cases[] = {
      {"*",
       {"InverseDCT_Ref_Pas_1_a", "InverseDCT_GMV_Pas_10_a", "InverseDCT_GMV_Pas_1_b",
        "InverseDCT_Plug_Pas_3_a"}},
      {"*GMV_Pas_1_?", {"InverseDCT_GMV_Pas_1_b"}},
      // Listed in the kernels' order, each once, whatever the order of the patterns.
      {"*Plug*,*Ref*,*Ref_Pas_1_a", {"InverseDCT_Ref_Pas_1_a", "InverseDCT_Plug_Pas_3_a"}},
      {"InverseDCT_GMV_Pas_1[0-9]_a", {"InverseDCT_GMV_Pas_10_a"}},
      // The whole name: no pattern matches a part of it.
      {"GMV", {}},
      {"InverseDCT_Ref_Pas_1", {}},
  };
  for (const auto& c : cases) {
    const TKernelChoice choice = ChooseKernels(All, SplitKernelPatterns(c.List));
    EXPECT_EQ(Names(choice.Kernels), c.Names) << c.List;
  }
  const TKernelChoice plug = ChooseKernels(All, {"*Plug*"});
  ASSERT_EQ(plug.Kernels.size(), 1u);
  EXPECT_EQ(plug.Kernels[0].PluginFile, "/k/plug.so");
  EXPECT_EQ(plug.Kernels[0].Digit, '4');
  EXPECT_EQ(Names(ChooseKernels(All, {}).Kernels), Names(All));
}

// A pattern that matches nothing is named and the others still choose; an empty part is such
// a pattern too.
TEST(KernelPatternsTest, UnmatchedPatternsAreNamedAndTheRestChooses) {
  struct {
    const char* List;
    std::vector<std::string> Names;
    std::vector<std::string> Warnings;
  } cases[] = {
      {"*Ref*,*KW*", {"InverseDCT_Ref_Pas_1_a"}, {"--kernels: \"*KW*\" matches no kernel"}},
      {"*Ref*,", {"InverseDCT_Ref_Pas_1_a"}, {"--kernels: \"\" matches no kernel"}},
      {"", {}, {"--kernels: \"\" matches no kernel"}},
      {"*KW*,*Ref*,X,,*Plug*",
       {"InverseDCT_Ref_Pas_1_a", "InverseDCT_Plug_Pas_3_a"},
       {"--kernels: \"*KW*\" matches no kernel", "--kernels: \"X\" matches no kernel",
        "--kernels: \"\" matches no kernel"}},
  };
  for (const auto& c : cases) {
    const TKernelChoice choice = ChooseKernels(All, SplitKernelPatterns(c.List));
    EXPECT_EQ(Names(choice.Kernels), c.Names) << c.List;
    EXPECT_EQ(choice.Warnings(), c.Warnings) << c.List;
  }
  EXPECT_EQ(NoKernelMatches(SplitKernelPatterns("*_Nobody_*,X")),
            "No kernel matches --kernels=*_Nobody_*,X");
}

}  // namespace
}  // namespace trelvik
