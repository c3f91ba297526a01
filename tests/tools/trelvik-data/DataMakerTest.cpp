/*
 * Checks the making of IDCT test data from images, using synthetic grey pictures in place of
 * files. Coded blocks go through the reference kernel and must come back close to the pixels they
 * were cut from, while whole data sets are compared as formatted text to show that the seed alone
 * decides the selection. A last test covers the error for input in neither image format.
 */
#include "DataMaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "base/Exceptions.h"
#include "idct/KernelModules.h"

namespace trelvik {
namespace {

// A grey image with detail in both directions, unlike along x and along y, so a transposed
// or zig-zag ordered block would not decode to it.
TRGBImage Pattern(int Width, int Height, int Phase = 0) {
  TRGBImage Image{Width, Height, std::vector<uint8_t>(size_t(Width) * size_t(Height) * 3)};
  for (int Y = 0; Y < Height; ++Y)
    for (int X = 0; X < Width; ++X) {
      // The sum can leave the byte range: at X = 61, Y = 0 it is about 258.7, which without the
      // clamp would wrap to 3.
      const double V = 128 + 70 * std::sin((X + Phase) / 3.0) * std::cos(Y / 9.0) + X - Y / 2.0;
      const auto G = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, V))));
      for (int C = 0; C < 3; ++C)
        Image.Pixels[(size_t(Y) * size_t(Width) + size_t(X)) * 3 + size_t(C)] = G;
    }
  return Image;
}

TEST(DataMaker, LumaBlocksDecodeBackToTheImageWithTheReferenceKernel) {
  const TRGBImage Image = Pattern(64, 48);
  const std::vector<TCodedBlock> Blocks = CodedBlocks(Image, 95);
  // 4:2:0: 8 x 6 luma blocks, then 4 x 3 blocks of each chroma component.
  ASSERT_EQ(Blocks.size(), 48u + 12u + 12u);
  EXPECT_EQ(Blocks[47].Component, 0);
  EXPECT_EQ(Blocks[48].Component, 1);
  EXPECT_EQ(Blocks[71].Component, 2);
  const TIDCTFunction Reference = ReferenceKernels()[0].Function;
  long Error = 0;
  for (int B = 0; B < 48; ++B) {
    TTestData Data = Blocks[size_t(B)].Data;
    EXPECT_EQ(Data.Quant[0] % 512, 0);
    TsdSampleBlock Sample;
    TsdIntArray64 Wrksp{};
    Reference(Data.Coef, Data.Quant, Sample, Wrksp);
    for (int I = 0; I < 64; ++I) {
      // Blocks run row by row, eight to a row: sample 10 of block 9 is pixel X = 8 + 2, Y = 8 + 1.
      const int X = (B % 8) * 8 + I % 8;
      const int Y = (B / 8) * 8 + I / 8;
      Error += std::abs(int{Sample[I]} - int{Image.Pixels[(size_t(Y) * 64 + size_t(X)) * 3]});
    }
  }
  EXPECT_LT(static_cast<double>(Error) / (48 * 64), 1.5);
}

TEST(DataMaker, DataSetsAreSpreadOverQualitiesAndReproducible) {
  const std::vector<TRGBImage> Images{Pattern(48, 32), Pattern(32, 32, 7)};
  const TTestDataArray A = MakeDataSets(Images, 300, 4);
  const TTestDataArray B = MakeDataSets(Images, 300, 4);
  const TTestDataArray C = MakeDataSets(Images, 300, 5);
  ASSERT_EQ(A.size(), 300u);
  EXPECT_EQ(FormatTestData(A), FormatTestData(B));
  EXPECT_NE(FormatTestData(A), FormatTestData(C));
  std::set<int32_t> LumaSteps;
  for (const TTestData& D : A) {
    LumaSteps.insert(D.Quant[1]);
    for (int32_t Q : D.Quant) {
      // Table entries are scaled by 512, so the bounds stand for quantiser steps 1 to 255.
      EXPECT_GE(Q, 512);
      EXPECT_LE(Q, 255 * 512);
    }
  }
  // Fourteen qualities, each with its own luma and chroma tables.
  EXPECT_GE(LumaSteps.size(), 14u);
  EXPECT_TRUE(MakeDataSets(Images, 0, 1).empty());
}

TEST(DataMaker, RefusesWhatIsNotAnImage) {
  try {
    // A readable text file, so the refusal comes from its contents and not from a failure to open
    // it.
    DecodeImage("/proc/self/status");
    FAIL() << "no error";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "Cannot decode image /proc/self/status: neither JPEG nor PNG");
  }
}

}  // namespace
}  // namespace trelvik
