#include <gtest/gtest.h>

#include "accuracy/DoubleDCT.h"

namespace trelvik {
namespace {

// The worked example of the JPEG literature: an 8-bit block, level-shifted by 128, and its
// coefficients to two decimals (rows: vertical frequency).
const double ExampleBlock[64] = {
    52, 55, 61, 66, 70, 61,  64,  73,  63, 59, 55, 90, 109, 85,  69,  72, 62, 59, 68, 113, 144, 104,
    66, 73, 63, 58, 71, 122, 154, 106, 70, 69, 67, 61, 68,  104, 126, 88, 68, 70, 79, 65,  60,  70,
    77, 68, 58, 75, 85, 71,  64,  59,  55, 61, 65, 83, 87,  79,  69,  68, 65, 76, 78, 94};
const double ExampleCoefficients[64] = {
    -415.38, -30.19, -61.20, 27.24, 56.12, -20.10, -2.39,  0.46,  4.47,   -21.86, -60.76,
    10.25,   13.15,  -7.09,  -8.54, 4.88,  -46.83, 7.37,   77.13, -24.56, -28.91, 9.93,
    5.42,    -5.65,  -48.53, 12.07, 34.10, -14.76, -10.24, 6.30,  1.83,   1.95,   12.12,
    -6.55,   -13.20, -3.95,  -1.87, 1.75,  -2.79,  3.14,   -7.73, 2.91,   2.38,   -5.94,
    -2.38,   0.94,   4.30,   1.85,  -1.03, 0.18,   0.42,   -2.42, -0.88,  -3.02,  4.12,
    -0.66,   -0.17,  0.14,   -1.07, -4.19, -1.17,  -0.10,  0.50,  1.68};

TDoubleBlock Shifted(const double (&Block)[64], double Shift) {
  TDoubleBlock b;
  for (size_t i = 0; i < 64; ++i) b[i] = Block[i] + Shift;
  return b;
}

TEST(DoubleDCT, ForwardGivesThePublishedCoefficients) {
  const TDoubleBlock F = ForwardDCTDouble(Shifted(ExampleBlock, -128));
  // 56.125 is printed as 56.12 or 56.13 depending on the source; hence the half-cent slack.
  for (size_t i = 0; i < 64; ++i) EXPECT_NEAR(F[i], ExampleCoefficients[i], 0.0051) << i;
}

TEST(DoubleDCT, InverseOfThePublishedCoefficientsGivesTheBlockBack) {
  // Coefficients to two decimals: the pixels come back within a few hundredths.
  const TDoubleBlock f = InverseDCTDouble(Shifted(ExampleCoefficients, 0));
  for (size_t i = 0; i < 64; ++i) EXPECT_NEAR(f[i] + 128, ExampleBlock[i], 0.05) << i;
}

TEST(DoubleDCT, InverseOfSingleCoefficients) {
  // DC 8 is a flat block of 1 (the DC is 8 times the mean).
  TDoubleBlock Dc{};
  Dc[0] = 8;
  for (double p : InverseDCTDouble(Dc)) EXPECT_NEAR(p, 1.0, 1e-12);

  // Horizontal frequency 1 alone: every line a(0) a(1) cos((2x + 1) pi / 16), a(0) = sqrt(1/8),
  // a(1) = 1/2.
  TDoubleBlock H1{};
  H1[1] = 1;
  const double Line[8] = {0.173380,  0.146984,  0.098212,  0.034487,
                          -0.034487, -0.098212, -0.146984, -0.173380};
  const TDoubleBlock f = InverseDCTDouble(H1);
  for (size_t i = 0; i < 64; ++i) EXPECT_NEAR(f[i], Line[i % 8], 5e-7) << i;

  // Vertical frequency 1 alone: the same values down each column.
  TDoubleBlock V1{};
  V1[8] = 1;
  const TDoubleBlock g = InverseDCTDouble(V1);
  for (size_t i = 0; i < 64; ++i) EXPECT_NEAR(g[i], Line[i / 8], 5e-7) << i;
}

TEST(DoubleDCT, InverseUndoesForward) {
  TDoubleBlock f;
  for (size_t i = 0; i < 64; ++i) f[i] = static_cast<double>((i * 37 + 11) % 511) - 256;
  const TDoubleBlock g = InverseDCTDouble(ForwardDCTDouble(f));
  for (size_t i = 0; i < 64; ++i) EXPECT_NEAR(g[i], f[i], 1e-10) << i;
}

// Halves up, and a half missed by the transforms' last bits is still a half.
TEST(DoubleDCT, RoundsHalvesUp) {
  const struct {
    double x, Expected;
  } Cases[] = {{0.5, 1}, {-0.5, 0},        {1.49999, 1},       {-1.5, -1},      {-1.50001, -2},
               {2.5, 3}, {0.5 - 1e-12, 1}, {-1.5 - 1e-12, -1}, {0.5 - 1e-6, 0}, {-1.5 - 1e-6, -2}};
  for (const auto& c : Cases) EXPECT_EQ(RoundHalfUp(c.x), c.Expected) << c.x;
}

}  // namespace
}  // namespace trelvik
