#include "catalog/KernelPatterns.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fnmatch.h>
#endif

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

// One reading of a wildcard on every system: the C library's fnmatch where there is one (the
// Windows C runtime has none) agrees with each case.
TEST(KernelPatternsTest, WildcardsReadAsTheShellReadsThem) {
  const struct {
    const char* Pattern;
    const char* Text;
    bool Matches;
  } Cases[] = {
      {"*", "", true},
      {"?", "", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*_a", "x_a_a", true},  // a star that fails first is retried further on
      {"**a", "a", true},
      {"[a-c]x", "bx", true},
      {"[!a-c]x", "bx", false},
      {"[^a-c]x", "dx", true},
      {"[]a]", "]", true},  // a ']' first in the set is one of its characters
      {"[!]]", "]", false},
      {"[a-]", "-", true},  // so is a '-' last
      {"[[:digit:]]_[[:upper:]]", "7_Q", true},
      {"[[:digit:]]", "x", false},
      {"[ab", "[ab", true},  // an unclosed '[' is a character
      {"\\*", "*", true},    // a backslash quotes the next character
      {"\\*", "x", false},
      {"[\\]]", "]", true},
      {"Inverse?CT_*_1_[ab]", "InverseDCT_GMV_Pas_1_b", true},
      {"*GMV*", "InverseDCT_gmv_Pas_1_b", false},  // case counts
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(WildcardMatches(C.Pattern, C.Text), C.Matches) << C.Pattern << " on " << C.Text;
#ifndef _WIN32
    EXPECT_EQ(fnmatch(C.Pattern, C.Text, 0) == 0, C.Matches) << C.Pattern << " on " << C.Text;
#endif
  }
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
