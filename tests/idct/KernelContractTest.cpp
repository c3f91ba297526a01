#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "KernelTestSupport.h"
#include "SchemeModel.h"

namespace trelvik::testing {
namespace {

class KernelContractTest : public ::testing::TestWithParam<TKernelUnderTest> {};

// Values Quant[0] x Coef[0] of a DC-only block reach the range limit unchanged in every
// scheme: both passes take their shortcuts.
TEST_P(KernelContractTest, DcOnlyBlockIsRangeLimitedTowardZero) {
  struct Case {
    int32_t Quant0;
    int16_t Dc;
    int Sample;
  };
  const Case Cases[] = {{512, 8, 129},    {512, -8, 127},   {512, -1, 128},   {512, 1023, 255},
                        {512, -1024, 0},  {1, -4095, 128},  {1, -4096, 127},  {1, 4095, 128},
                        {1, 4096, 129},   {4096, 127, 255}, {4096, 126, 254}, {524287, -1, 1},
                        {524288, -1, 0},  {4096, -128, 0},  {0, 1000, 128},   {INT32_MAX, 1, 255},
                        {INT32_MIN, 1, 0}};
  for (const Case& C : Cases) {
    TBlocks B;
    B.FillQuant(777);  // entries of the zero coefficients must not matter
    B.Quant[0] = C.Quant0;
    B.Coef[0] = C.Dc;
    B.Run(GetParam().Function);
    for (int i = 0; i < 64; ++i)
      ASSERT_EQ(B.Sample[i], C.Sample) << C.Quant0 << " x " << C.Dc << " sample " << i;
  }
}

TEST_P(KernelContractTest, ZeroCoefficientsOrZeroTableGive128) {
  std::mt19937 Rng(7);
  TBlocks ZeroCoef;
  for (int32_t& q : ZeroCoef.Quant) q = static_cast<int32_t>(Rng());
  ZeroCoef.Run(GetParam().Function);
  TBlocks ZeroTable;
  for (int16_t& c : ZeroTable.Coef) c = static_cast<int16_t>(Rng());
  ZeroTable.Run(GetParam().Function);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(ZeroCoef.Sample[i], 128) << i;
    EXPECT_EQ(ZeroTable.Sample[i], 128) << i;
  }
}

// Random blocks over the whole 16- and 32-bit ranges and over data-file-like ranges: the
// kernel returns normally, matches the plain model of its scheme sample for sample and in its
// workspace, leaves its inputs alone, writes all 64 samples and ignores what the workspace
// and the sample block held before.
TEST_P(KernelContractTest, MatchesItsSchemeOnAnyInput) {
  std::mt19937 Rng(2024);
  const struct {
    int32_t CoefMax;
    int64_t QuantMax;
  } Ranges[] = {{2048, 131072},
                {std::numeric_limits<int16_t>::max(), std::numeric_limits<int32_t>::max()},
                {255, 511}};
  for (const auto& Range : Ranges) {
    std::uniform_int_distribution<int32_t> CoefDist(-Range.CoefMax - 1, Range.CoefMax);
    std::uniform_int_distribution<int64_t> QuantDist(-Range.QuantMax - 1, Range.QuantMax);
    for (int n = 0; n < 400; ++n) {
      TBlocks B;
      // Sparse blocks exercise the shortcuts, dense ones the full transforms.
      const int Density = n % 4 == 0 ? 64 : 1 + n % 16;
      for (int i = 0; i < 64; ++i) {
        if (static_cast<int>(Rng() % 64) < Density) B.Coef[i] = static_cast<int16_t>(CoefDist(Rng));
        B.Quant[i] = static_cast<int32_t>(QuantDist(Rng));
      }
      const TBlocks Input = B;
      TBlocks Model = B;
      ModelKernel(GetParam().Scheme, Model.Coef, Model.Quant, Model.Sample, Model.Wrksp);

      std::memset(B.Wrksp, 0xA5, sizeof B.Wrksp);
      std::memset(B.Sample, 0x00, sizeof B.Sample);
      B.Run(GetParam().Function);
      TBlocks Again = Input;
      std::memset(Again.Wrksp, 0x5A, sizeof Again.Wrksp);
      std::memset(Again.Sample, 0xFF, sizeof Again.Sample);
      Again.Run(GetParam().Function);

      ASSERT_EQ(std::memcmp(B.Coef, Input.Coef, sizeof B.Coef), 0) << "Coef changed, block " << n;
      ASSERT_EQ(std::memcmp(B.Quant, Input.Quant, sizeof B.Quant), 0)
          << "Quant changed, block " << n;
      ASSERT_TRUE(SameSamples(B.Sample, Again.Sample)) << "depends on prior contents, block " << n;
      ASSERT_TRUE(SameSamples(B.Sample, Model.Sample)) << "samples, block " << n;
      ASSERT_EQ(std::memcmp(B.Wrksp, Model.Wrksp, sizeof B.Wrksp), 0) << "workspace, block " << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, KernelContractTest, ::testing::ValuesIn(AllKernels()),
                         [](const auto& Info) { return Info.param.Name; });

}  // namespace
}  // namespace trelvik::testing
