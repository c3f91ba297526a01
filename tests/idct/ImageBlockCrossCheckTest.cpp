#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "KernelTestSupport.h"
#include "idct/ReferenceKernel.h"

namespace trelvik::testing {
namespace {

// Blocks as a JPEG encoder makes them from 8-bit images: a forward DCT of 8-bit samples,
// quantised with 8-bit steps, the table holding the steps times 512. On such blocks scheme A
// must equal the reference, B and C may differ by 1.
class ImageBlocks {
 public:
  explicit ImageBlocks(uint32_t Seed) : Rng(Seed) {
    for (int x = 0; x < 8; ++x)
      for (int u = 0; u < 8; ++u) Cos[x][u] = std::cos((2 * x + 1) * u * std::numbers::pi / 16);
  }

  // Kinds of picture: noise, a smooth gradient, hard black and white edges.
  // Kinds of table: random steps 1..255, the usual luminance table at a random quality, all 1.
  TBlocks Next(int Picture, int Table) {
    int f[64];
    if (Picture == 0) {
      for (int& v : f) v = static_cast<int>(Rng() % 256);
    } else if (Picture == 1) {
      const double a = static_cast<int>(Rng() % 256), bx = static_cast<int>(Rng() % 65) - 32.0,
                   by = static_cast<int>(Rng() % 65) - 32.0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const double v = a + bx * (x - 3.5) + by * (y - 3.5) + static_cast<int>(Rng() % 9) - 4;
          f[8 * y + x] = static_cast<int>(std::clamp(v, 0.0, 255.0));
        }
    } else {
      for (int& v : f) v = Rng() % 2 ? 255 : 0;
    }
    static const int Luma[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                 58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                 22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                 77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                 103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
    int Step[64];
    const int Quality = 1 + static_cast<int>(Rng() % 100);
    const int Scale = Quality < 50 ? 5000 / Quality : 200 - 2 * Quality;
    for (int i = 0; i < 64; ++i) {
      if (Table == 0) Step[i] = 1 + static_cast<int>(Rng() % 255);
      if (Table == 1) Step[i] = std::clamp((Luma[i] * Scale + 50) / 100, 1, 255);
      if (Table == 2) Step[i] = 1;
    }
    TBlocks B;
    for (int v = 0; v < 8; ++v)
      for (int u = 0; u < 8; ++u) {
        double s = 0;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) s += (f[8 * y + x] - 128) * Cos[x][u] * Cos[y][v];
        s *= 0.25 * (u ? 1 : std::numbers::sqrt2 / 2) * (v ? 1 : std::numbers::sqrt2 / 2);
        B.Coef[8 * v + u] = static_cast<int16_t>(std::lround(s / Step[8 * v + u]));
        B.Quant[8 * v + u] = Step[8 * v + u] * cIAccConstScale;
      }
    return B;
  }

 private:
  std::mt19937 Rng;
  double Cos[8][8];
};

TEST(ImageBlockCrossCheckTest, CandidatesStayWithinOneOfTheReference) {
  const auto Kernels = Candidates();
  std::vector<int> Differing(Kernels.size(), 0);
  ImageBlocks Source(12345);
  int Blocks = 0;
  for (int Picture = 0; Picture < 3; ++Picture)
    for (int Table = 0; Table < 3; ++Table)
      for (int n = 0; n < 1500; ++n, ++Blocks) {
        TBlocks R = Source.Next(Picture, Table);
        const TBlocks Input = R;
        R.Run(InverseDCT_Ref_Pas_1_a);
        for (size_t k = 0; k < Kernels.size(); ++k) {
          TBlocks B = Input;
          B.Run(Kernels[k].Function);
          const int Diff = MaxSampleDiff(B.Sample, R.Sample);
          if (Kernels[k].Scheme == 'A')
            ASSERT_EQ(Diff, 0) << Kernels[k].Name << " picture " << Picture << " table " << Table
                               << " block " << n;
          else
            ASSERT_LE(Diff, 1) << Kernels[k].Name << " picture " << Picture << " table " << Table
                               << " block " << n;
          if (Diff) ++Differing[k];
        }
      }
  for (size_t k = 0; k < Kernels.size(); ++k) {
    if (Kernels[k].Scheme == 'A') continue;
    // Deferred division does round differently now and then; never on most blocks.
    EXPECT_GT(Differing[k], 0) << Kernels[k].Name;
    EXPECT_LT(Differing[k], Blocks / 20) << Kernels[k].Name;
  }
}

}  // namespace
}  // namespace trelvik::testing
