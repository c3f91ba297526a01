/*
 * Checks two character searches that count positions from 1 and return 0 for no match, so 0 never
 * names a real position.
 */
#include "base/CharPos.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

struct CharPosEyCase {
  int occurrence;
  int startPos;
  int expected;
};

TEST(CharPosEy, FindsUnderscoresOfAKernelName) {
  // The name has 22 characters, so start 23 lies just past its end. A result counts from the start
  // of the string, not from startPos: searching from 12 gives 15, not 4.
  const CharPosEyCase cases[] = {
      {1, 1, 11},  {2, 1, 15}, {3, 1, 19}, {4, 1, 21}, {5, 1, 0},  // k-th from the start
      {1, 12, 15},                                                 // from a later start
      {1, 0, 0},   {1, 23, 0}, {0, 1, 0},  {-1, 1, 0},             // out of range
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharPosEy('_', "InverseDCT_GMV_Pas_6_a", c.occurrence, c.startPos), c.expected)
        << "occurrence " << c.occurrence << " start " << c.startPos;
  }
  EXPECT_EQ(CharPosEy('_', "", 1, 1), 0);
  EXPECT_EQ(CharPosEy('a', "a", 1, 1), 1);  // the last position counts
}

TEST(CharPos, FirstOccurrenceOrZero) {
  EXPECT_EQ(CharPos('\t', "abc"), 0);
  EXPECT_EQ(CharPos('\t', "a\t"), 2);
  EXPECT_EQ(CharPos('\t', ""), 0);
  EXPECT_EQ(CharPos('b', "abcb"), 2);
}

}  // namespace
}  // namespace trelvik
