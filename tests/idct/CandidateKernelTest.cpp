/*
 * Checks the exported kernels at two levels: how the modules list them and bind names to
 * functions, and what each candidate computes on a few hand-picked blocks. The parameterized tests
 * run once per kernel other than the reference, and the kernel's scheme letter selects the
 * expected values where rounding or 32-bit wrap-around makes the schemes differ. In the first two
 * block tests the reference kernel runs on a copy of the same input, while the wrap-around test
 * compares with fixed rows and has a separate reference counterpart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "KernelTestSupport.h"
#include "idct/KernelModules.h"
#include "idct/ReferenceKernel.h"
#include "idct/pq/PqKernels.h"

namespace trelvik::testing {
namespace {

std::vector<std::string> Names(std::span<const TKernelExport> List) {
  std::vector<std::string> Result;
  for (const TKernelExport& K : List) Result.emplace_back(K.Name);
  return Result;
}

// Each of Expected once in List, in Expected's order; a kernel added to the module may come
// anywhere between them.
::testing::AssertionResult InThisOrder(std::span<const TKernelExport> List,
                                       const std::vector<std::string>& Expected) {
  const std::vector<std::string> Listed = Names(List);
  auto From = Listed.begin();
  for (const std::string& Name : Expected) {
    if (std::count(Listed.begin(), Listed.end(), Name) != 1)
      return ::testing::AssertionFailure()
             << Name << " is not listed exactly once: " << ::testing::PrintToString(Listed);
    // The search resumes at the previous match, not at the start. The count above has proved that
    // Name occurs once, so reaching the end here means that it stands before its predecessor.
    From = std::find(From, Listed.end(), Name);
    if (From == Listed.end())
      return ::testing::AssertionFailure()
             << Name << " comes too early: " << ::testing::PrintToString(Listed);
  }
  return ::testing::AssertionSuccess();
}

TEST(KernelExportsTest, NamesInRegistrationOrder) {
  EXPECT_TRUE(InThisOrder(
      GmvKernels(), {"InverseDCT_GMV_Pas_6_a", "InverseDCT_GMV_Pas_7_a", "InverseDCT_GMV_Pas_8_a",
                     "InverseDCT_GMV_Pas_9_a", "InverseDCT_GMV_Pas_10_a", "InverseDCT_GMV_Pas_11_a",
                     "InverseDCT_GMV_Pas_12_a"}));
  EXPECT_TRUE(InThisOrder(PqKernels(), {"InverseDCT_PQ_Pas_2_a"}));
  EXPECT_TRUE(InThisOrder(KwKernels(), {"InverseDCT_KW_Pas_1_a"}));
  // Distinct functions: no name is bound to another's kernel by a copy-paste slip.
  const auto Kernels = AllKernels();
  for (size_t i = 0; i < Kernels.size(); ++i)
    for (size_t j = i + 1; j < Kernels.size(); ++j)
      EXPECT_NE(Kernels[i].Function, Kernels[j].Function) << Kernels[i].Name << Kernels[j].Name;
}

// For the wrapping case, 1573 = 6 x 256 + 37, so the low 32 bits of the product are 37 x 2^24 and
// the quotient is 37 x 2^15 = 1212416. MultiplyRef gives 1573 x 2^15.
TEST(PQHelpersTest, MultiplyKeepsLow32BitsThenTruncatesTowardZero) {
  EXPECT_EQ(pq::Multiply(1000, 277), 541);
  EXPECT_EQ(pq::Multiply(-1000, 277), -541);
  EXPECT_EQ(pq::Multiply(-1, 153), 0);
  // 2^24 x 1573 wraps to 1573 x 2^24 - 2^34 before the division, unlike MultiplyRef.
  EXPECT_EQ(pq::Multiply(1 << 24, 1573), static_cast<int32_t>(1573u << 24) / 512);
  EXPECT_NE(pq::Multiply(1 << 24, 1573), MultiplyRef(1 << 24, 1573));
}

TEST(PQHelpersTest, RangeLimitMatchesTheReference) {
  for (const int32_t v : {0, -4095, -4096, 4095, 4096, 520191, 520192, -524287, -524288, INT32_MAX,
                          INT32_MIN, 1 << 20, -(1 << 20)})
    EXPECT_EQ(pq::RangeLimit(v), RangeLimit(v)) << v;
}

class CandidateExamplesTest : public ::testing::TestWithParam<TKernelUnderTest> {};

TEST_P(CandidateExamplesTest, FixedValidationBlockGivesTheReferenceSamples) {
  TBlocks B;
  for (int i = 0; i < 64; ++i) {
    B.Coef[i] = static_cast<int16_t>(i);
    B.Quant[i] = i;
  }
  // Copied before either kernel runs, so both start from identical inputs and zeroed outputs.
  TBlocks R = B;
  R.Run(InverseDCT_Ref_Pas_1_a);
  B.Run(GetParam().Function);
  EXPECT_TRUE(SameSamples(B.Sample, R.Sample));
  if (GetParam().Scheme != 'C') {  // A and B share the reference's first pass here
    for (int k = 0; k < 8; ++k) EXPECT_EQ(B.Wrksp[k], R.Wrksp[k]) << k;
  }
}

TEST_P(CandidateExamplesTest, TwoCoefficientsAtTableStep8) {
  TBlocks B;
  B.FillQuant(4096);
  B.Coef[49] = 14;
  B.Coef[60] = 36;
  TBlocks R = B;
  R.Run(InverseDCT_Ref_Pas_1_a);
  B.Run(GetParam().Function);
  // Schemes B and C keep the second pass's products undivided and truncate once at the output,
  // while A and the reference truncate every product. Here that moves just two samples, each by 1.
  const bool Deferred = GetParam().Scheme == 'B' || GetParam().Scheme == 'C';
  EXPECT_EQ(R.Sample[3], 140);
  EXPECT_EQ(R.Sample[60], 116);
  EXPECT_EQ(B.Sample[3], Deferred ? 139 : 140);
  EXPECT_EQ(B.Sample[60], Deferred ? 117 : 116);
  for (int i = 0; i < 64; ++i) {
    if (i != 3 && i != 60) {
      EXPECT_EQ(B.Sample[i], R.Sample[i]) << i;
    }
  }
}

// The one nonzero value is 130560 x 100 = 13056000 in column 0, so every row takes the second
// pass's shortcut and holds eight equal samples. Differences between schemes therefore come from
// the first pass alone.
TEST_P(CandidateExamplesTest, WrappedProductsOfALargeVerticalCoefficient) {
  TBlocks B;
  B.FillQuant(512);
  B.Quant[8] = 130560;
  B.Coef[8] = 100;
  B.Run(GetParam().Function);
  std::array<int, 8> Rows{};
  for (int r = 0; r < 8; ++r) {
    Rows[static_cast<size_t>(r)] = B.Sample[8 * r];
    for (int k = 1; k < 8; ++k) EXPECT_EQ(B.Sample[8 * r + k], B.Sample[8 * r]) << r << k;
  }
  // Row 3 depends on 13056000 x -461 and x 602, which wrap to -1723848704 and -730222592. Dividing
  // each first leaves a negative sum, hence 0; scheme C adds first, wraps to 1840896000 and gives
  // 255.
  const std::array<int, 8> Expected = GetParam().Scheme == 'C'
                                          ? std::array<int, 8>{255, 0, 255, 255, 0, 0, 255, 0}
                                          : std::array<int, 8>{255, 0, 255, 0, 255, 0, 255, 0};
  EXPECT_EQ(Rows, Expected);
}

// The kernel name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Candidates, CandidateExamplesTest, ::testing::ValuesIn(Candidates()),
                         [](const auto& Info) { return Info.param.Name; });

TEST(CandidateExamplesTest, LargeVerticalCoefficientInTheReference) {
  TBlocks B;
  B.FillQuant(512);
  B.Quant[8] = 130560;
  B.Coef[8] = 100;
  B.Run(InverseDCT_Ref_Pas_1_a);
  const int Expected[8] = {255, 255, 255, 255, 0, 0, 0, 0};
  for (int i = 0; i < 64; ++i) EXPECT_EQ(B.Sample[i], Expected[i / 8]) << i;
}

}  // namespace
}  // namespace trelvik::testing
