#include <gtest/gtest.h>

#include "accuracy/IEEE1180Random.h"

namespace trelvik {
namespace {

// The first draws worked out by hand from the definition (randx = randx * 1103515245 + 12345
// mod 2^32, i = randx & 0x7ffffffe, x = i / 2147483647, value = floor(x * (H - L + 1)) + L).
TEST(IEEE1180Random, FirstValuesFollowTheDefinition) {
  struct Case {
    int32_t Low, High;
    int32_t Expected[5];
  };
  const Case Cases[] = {{-256, 255, {7, -167, -98, 17, 229}},
                        {-5, 5, {0, -4, -2, 0, 5}},
                        {-300, 300, {8, -195, -115, 21, 269}},
                        {-128, 127, {3, -84, -49, 8, 114}}};
  const uint32_t States[5] = {1103527590u, 2524885223u, 662824084u, 3295386429u, 4182499122u};
  for (const Case& c : Cases) {
    TIEEE1180Random Random;
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(Random.Next(c.Low, c.High), c.Expected[k]) << c.Low << ".." << c.High << " #" << k;
      EXPECT_EQ(Random.State(), States[k]);
    }
  }
}

TEST(IEEE1180Random, StaysInItsRangeAndReachesBothEnds) {
  TIEEE1180Random Random;
  int Low = 0, High = 0;
  for (int k = 0; k < 100000; ++k) {
    const int32_t v = Random.Next(-5, 5);
    ASSERT_GE(v, -5);
    ASSERT_LE(v, 5);
    Low += v == -5;
    High += v == 5;
  }
  // Eleven values drawn evenly: each end about 9,091 times.
  EXPECT_GT(Low, 8500);
  EXPECT_GT(High, 8500);
}

}  // namespace
}  // namespace trelvik
