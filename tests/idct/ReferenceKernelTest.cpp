/*
 * Pins the reference kernel to literal results, from its two arithmetic helpers up to whole blocks
 * and its place in the module's export list. The other kernels are compared with this one, so its
 * expected values are written out here instead of being taken from another implementation. Block
 * tests fill coefficients and table, run the kernel once, then read the samples and in places the
 * workspace.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "idct/KernelModules.h"
#include "idct/ReferenceKernel.h"

namespace trelvik {
namespace {

// The initializers zero all four arrays, so a test sets only the entries it needs.
struct Blocks {
  TsdCoefBlock Coef{};
  TsdIntArray64 Quant{};
  TsdSampleBlock Sample{};
  TsdIntArray64 Wrksp{};
};

void RunReference(Blocks& B) {
  InverseDCT_Ref_Pas_1_a(B.Coef, B.Quant, B.Sample, B.Wrksp);
}

std::array<int, 8> SampleRow(const Blocks& B, int Row) {
  std::array<int, 8> R{};
  for (int k = 0; k < 8; ++k) R[static_cast<size_t>(k)] = B.Sample[8 * Row + k];
  return R;
}

// The pairs straddle each step: -4095 / 4096 truncates to 0 and gives 128, where an arithmetic
// shift would floor to -1 and give 127. 520192 / 4096 = 127 is the first to reach 255.
TEST(RangeLimitTest, TruncatesTowardZeroThenShiftsAndClamps) {
  struct Case {
    int32_t Value;
    int32_t Sample;
  };
  const Case Cases[] = {{0, 128},     {-4095, 128},  {-4096, 127},  {4095, 128},
                        {4096, 129},  {520191, 254}, {520192, 255}, {INT32_MAX, 255},
                        {-524287, 1}, {-524288, 0},  {-524289, 0},  {INT32_MIN, 0}};
  for (const Case& C : Cases) EXPECT_EQ(RangeLimit(C.Value), C.Sample) << C.Value;
}

TEST(MultiplyRefTest, FormsTheProductAt64BitsAndTruncatesTowardZero) {
  EXPECT_EQ(MultiplyRef(1000, 277), 541);  // 277000 / 512 = 541.01
  EXPECT_EQ(MultiplyRef(-1000, 277), -541);
  // -946 / 512 is about -1.85; truncation gives -1, flooring would give -2.
  EXPECT_EQ(MultiplyRef(1, -946), -1);
  EXPECT_EQ(MultiplyRef(-1, 153), 0);
  // 2^24 x 1573 leaves the 32-bit range before the division but not after it.
  EXPECT_EQ(MultiplyRef(1 << 24, 1573), 1573 << 15);
  // A quotient beyond 32 bits keeps its low 32 bits.
  EXPECT_EQ(MultiplyRef(INT32_MIN, -1312), static_cast<int32_t>((int64_t{1} << 31) * 1312 / 512));
}

TEST(ReferenceKernelTest, FixedValidationBlock) {
  Blocks B;
  for (int i = 0; i < 64; ++i) {
    B.Coef[i] = static_cast<int16_t>(i);
    B.Quant[i] = i;
  }
  RunReference(B);
  EXPECT_EQ(SampleRow(B, 0), (std::array<int, 8>{139, 124, 131, 127, 129, 128, 128, 128}));
  EXPECT_EQ(SampleRow(B, 1), (std::array<int, 8>{111, 134, 124, 129, 126, 128, 127, 128}));
  EXPECT_EQ(SampleRow(B, 7), (std::array<int, 8>{128, 128, 128, 128, 128, 128, 128, 128}));
  // The workspace still holds the first pass's output after the call, so a mismatch here points to
  // the column pass rather than the row pass.
  const int32_t WrkspRow0[8] = {5491, 5827, 6180, 6547, 6930, 7326, 7739, 8166};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(B.Wrksp[k], WrkspRow0[k]) << k;
}

// With a table entry of 512, a coefficient of 8 makes 4096, exactly one sample level. 1023 makes
// 523776, which truncates to 127 levels and gives 255.
TEST(ReferenceKernelTest, DcOnlyBlockGivesEqualSamples) {
  const struct {
    int16_t Dc;
    int Sample;
  } Cases[] = {{8, 129}, {-8, 127}, {-1, 128}, {1023, 255}, {-1024, 0}, {0, 128}};
  for (const auto& C : Cases) {
    Blocks B;
    for (int32_t& q : B.Quant) q = 777;  // the other entries must not matter
    B.Quant[0] = 512;
    B.Coef[0] = C.Dc;
    RunReference(B);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(B.Sample[i], C.Sample) << "d=" << C.Dc << " i=" << i;
  }
}

// 100 x 8192 = 819200 is alone in its column, so the first pass copies it down unchanged and all
// rows come out alike. Samples mirror around 128, as in 183 and 73, because truncation toward zero
// treats both signs alike.
TEST(ReferenceKernelTest, HorizontalFrequencyOne) {
  Blocks B;
  for (int32_t& q : B.Quant) q = 8192;
  B.Coef[1] = 100;
  RunReference(B);
  for (int r = 0; r < 8; ++r) {
    for (int k = 0; k < 8; ++k) EXPECT_EQ(B.Wrksp[8 * r + k], k == 1 ? 819200 : 0);
    EXPECT_EQ(SampleRow(B, r), (std::array<int, 8>{255, 255, 255, 183, 73, 0, 0, 0})) << r;
  }
}

TEST(ReferenceKernelTest, ExportedUnderItsName) {
  // First in its module, so that the start-up registers it before any other kernel.
  const auto Kernels = ReferenceKernels();
  // Must be an ASSERT: it ends the test before Kernels[0] is read from an empty list.
  ASSERT_GE(Kernels.size(), 1u);
  EXPECT_STREQ(Kernels[0].Name, "InverseDCT_Ref_Pas_1_a");
  EXPECT_EQ(Kernels[0].Function, &InverseDCT_Ref_Pas_1_a);
  for (size_t i = 1; i < Kernels.size(); ++i)
    EXPECT_STRNE(Kernels[i].Name, "InverseDCT_Ref_Pas_1_a") << i;
}

}  // namespace
}  // namespace trelvik
