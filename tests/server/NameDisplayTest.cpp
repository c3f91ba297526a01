// Names as the pages show them: long ones cut whole characters at a time, look-alikes found.

#include <gtest/gtest.h>

#include "server/NameDisplay.h"

namespace trelvik {
namespace {

TEST(NameDisplayTest, ALongNameIsCutAtACharacterAndKeptWholeInItsTitle) {
  EXPECT_EQ(NameHtml("InverseDCT_<b>_Pas_1_a"), "InverseDCT_&lt;b&gt;_Pas_1_a");
  const std::string Exact(NAMESHOWN, 'x');
  EXPECT_EQ(NameHtml(Exact), Exact);
  // 70 two-byte characters: the cut falls between characters, never inside one.
  std::string Long;
  for (int I = 0; I < 70; ++I) Long += "\xc3\xa9";
  const std::string Html = NameHtml(Long);
  std::string Kept;
  for (size_t I = 0; I + 1 < NAMESHOWN; ++I) Kept += "\xc3\xa9";
  EXPECT_EQ(Html, "<span class=\"cut\" title=\"" + Long + "\">" + Kept + "&hellip;</span>");
}

TEST(NameDisplayTest, NamesThatLookAlikeShareASkeletonAndOthersDoNot) {
  struct TCase {
    const char* A;
    const char* B;
    bool Alike;
  } Cases[] = {
      {"InverseDCT_GMV_Pas_10_a", "InverseDCT_GMV_Pas_1O_a", true},              // O for 0
      {"InverseDCT_GMV_Pas_10_a", "lnverseDCT_GMV_Pas_10_a", true},              // l for I
      {"InverseDCT_GMV_Pas_10_a", "InverseDCT_GMV_Pas_10_\xd0\xb0", true},       // Cyrillic a
      {"InverseDCT_GMV_Pas_10_a", "InverseDCT_GMV\xe2\x80\x8b_Pas_10_a", true},  // zero width
      {"InverseDCT_GMV_Pas_10_a", "InverseDCT_GMV_Pas_11_a", false},
      {"InverseDCT_GMV_Pas_10_a", "InverseDCT_GMV_Pas_10_b", false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.A) + " / " + C.B);
    EXPECT_EQ(NameSkeleton(C.A) == NameSkeleton(C.B), C.Alike);
    EXPECT_EQ(LookAlikeSkeletons({{C.A, "1"}, {C.B, "2"}, {C.A, "1"}}).size(), C.Alike ? 1u : 0u);
  }
  // One name that stands for two kernels (two plug-ins' files) is marked as well; one kernel
  // listed twice is not.
  EXPECT_EQ(LookAlikeSkeletons({{"K", "1"}, {"K", "2"}}).size(), 1u);
  EXPECT_TRUE(LookAlikeSkeletons({{"K", "1"}, {"K", "1"}}).empty());
}

}  // namespace
}  // namespace trelvik
