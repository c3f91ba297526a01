/*
 * Computes an 8x8 inverse DCT in two one-dimensional passes and exports it as a one-entry kernel
 * list. The first pass dequantises the columns and leaves its results in the caller's workspace,
 * the second transforms the workspace's rows and turns them into samples through RangeLimit.
 * Values stay at scale 512 throughout, because MultiplyRef divides that factor out of each
 * product. Sums wrap at 32 bits through the WrapArith helpers. The order of additions and
 * multiplications is part of the result, since products are truncated one by one.
 */
#include "idct/ReferenceKernel.h"

#include "idct/KernelModules.h"
#include "idct/WrapArith.h"
#include "trelvik/idct_arith.h"

namespace trelvik {

// The arithmetic plug-ins build on (trelvik/idct_arith.h), so theirs and the reference's
// cannot drift apart. Kept out of line here, as the reference has always called them.
int32_t MultiplyRef(int32_t A, int32_t B) {
  // The FIX_ multipliers are rounded at cIAccConstScale, so a different divisor in the shared
  // arithmetic would rescale the products; this stops the build instead.
  static_assert(TRELVIK_CONST_SCALE == cIAccConstScale);
  return trelvik_multiply_ref(A, B);
}

int32_t RangeLimit(int32_t A) {
  return trelvik_range_limit(A);
}

void InverseDCT_Ref_Pas_1_a(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                            TsdIntArray64& Wrksp) {
  int32_t tmp0, tmp1, tmp2, tmp3;
  int32_t tmp10, tmp11, tmp12, tmp13;
  int32_t z1, z2, z3, z4, z5;

  // Pass 1: columns of dequantised coefficients into the workspace.
  const int16_t* pCoef0 = &Coef[0];
  // Coefficients are in row-major order, so pointers 8 apart address the eight entries of one
  // column.
  const int16_t* pCoef1 = &Coef[8];
  const int16_t* pCoef2 = &Coef[16];
  const int16_t* pCoef3 = &Coef[24];
  const int16_t* pCoef4 = &Coef[32];
  const int16_t* pCoef5 = &Coef[40];
  const int16_t* pCoef6 = &Coef[48];
  const int16_t* pCoef7 = &Coef[56];
  int32_t* pWrk0 = &Wrksp[0];
  int32_t* pWrk1 = &Wrksp[8];
  int32_t* pWrk2 = &Wrksp[16];
  int32_t* pWrk3 = &Wrksp[24];
  int32_t* pWrk4 = &Wrksp[32];
  int32_t* pWrk5 = &Wrksp[40];
  int32_t* pWrk6 = &Wrksp[48];
  int32_t* pWrk7 = &Wrksp[56];
  for (int QIdx = 0; QIdx < 8; ++QIdx) {
    // With only the first coefficient set, the full path would give x0 in all eight places, as the
    // other terms are zero. This is a shortcut with the same result, not an approximation.
    if (*pCoef1 == 0 && *pCoef2 == 0 && *pCoef3 == 0 && *pCoef4 == 0 && *pCoef5 == 0 &&
        *pCoef6 == 0 && *pCoef7 == 0) {
      const int32_t dci = WrapMul(Quant[QIdx], *pCoef0);
      *pWrk0 = dci;
      *pWrk1 = dci;
      *pWrk2 = dci;
      *pWrk3 = dci;
      *pWrk4 = dci;
      *pWrk5 = dci;
      *pWrk6 = dci;
      *pWrk7 = dci;
    } else {
      // The table already holds the step times 512, so the product is the dequantised coefficient
      // at scale 512: step 16 is stored as 8192, and coefficient 10 gives 81920.
      const int32_t x0 = WrapMul(Quant[QIdx], *pCoef0);
      const int32_t x1 = WrapMul(Quant[QIdx + 8], *pCoef1);
      const int32_t x2 = WrapMul(Quant[QIdx + 16], *pCoef2);
      const int32_t x3 = WrapMul(Quant[QIdx + 24], *pCoef3);
      const int32_t x4 = WrapMul(Quant[QIdx + 32], *pCoef4);
      const int32_t x5 = WrapMul(Quant[QIdx + 40], *pCoef5);
      const int32_t x6 = WrapMul(Quant[QIdx + 48], *pCoef6);
      const int32_t x7 = WrapMul(Quant[QIdx + 56], *pCoef7);

      // Even part.
      z1 = MultiplyRef(WrapAdd(x2, x6), FIX_0_541196100);
      // z1 is shared by both outputs, which saves a multiplication. In effect tmp2 is x2 times 277
      // minus x6 times 669, and tmp3 is x2 times 669 plus x6 times 277, over 512. Merging the
      // factors this way in code would change the truncation and so the low bits.
      tmp2 = WrapAdd(z1, MultiplyRef(x6, -FIX_1_847759065));
      tmp3 = WrapAdd(z1, MultiplyRef(x2, FIX_0_765366865));
      tmp0 = WrapAdd(x0, x4);
      tmp1 = WrapSub(x0, x4);
      // The even half has to be complete in tmp10 to tmp13 here, because the odd part reuses tmp0
      // to tmp3.
      tmp10 = WrapAdd(tmp0, tmp3);
      tmp13 = WrapSub(tmp0, tmp3);
      tmp11 = WrapAdd(tmp1, tmp2);
      tmp12 = WrapSub(tmp1, tmp2);

      // Odd part.
      tmp0 = x7;
      tmp1 = x5;
      tmp2 = x3;
      tmp3 = x1;
      // These sums need the unscaled inputs, so they come before tmp0 to tmp3 are multiplied in
      // place; z5 likewise needs z3 and z4 before they are scaled.
      z1 = WrapAdd(tmp0, tmp3);
      z2 = WrapAdd(tmp1, tmp2);
      z3 = WrapAdd(tmp0, tmp2);
      z4 = WrapAdd(tmp1, tmp3);
      z5 = MultiplyRef(WrapAdd(z3, z4), FIX_1_175875602);
      tmp0 = MultiplyRef(tmp0, FIX_0_298631336);
      tmp1 = MultiplyRef(tmp1, FIX_2_053119869);
      tmp2 = MultiplyRef(tmp2, FIX_3_072711026);
      tmp3 = MultiplyRef(tmp3, FIX_1_501321110);
      z1 = MultiplyRef(z1, -FIX_0_899976223);
      z2 = MultiplyRef(z2, -FIX_2_562915447);
      z3 = MultiplyRef(z3, -FIX_1_961570560);
      z4 = MultiplyRef(z4, -FIX_0_390180644);
      z3 = WrapAdd(z3, z5);
      z4 = WrapAdd(z4, z5);
      // Example with x1 = 512 and the other inputs zero: z1 is -461, z3 is 602 and z4 is -200 +
      // 602 = 402, so tmp0 to tmp3 become 141, 402, 602 and 769 - 461 + 402 = 710. Workspace rows
      // 0 and 7 of this column then receive 710 and -710.
      tmp0 = WrapAdd(tmp0, z1, z3);
      tmp1 = WrapAdd(tmp1, z2, z4);
      tmp2 = WrapAdd(tmp2, z2, z3);
      tmp3 = WrapAdd(tmp3, z1, z4);

      *pWrk0 = WrapAdd(tmp10, tmp3);
      *pWrk7 = WrapSub(tmp10, tmp3);
      *pWrk1 = WrapAdd(tmp11, tmp2);
      *pWrk6 = WrapSub(tmp11, tmp2);
      *pWrk2 = WrapAdd(tmp12, tmp1);
      *pWrk5 = WrapSub(tmp12, tmp1);
      *pWrk3 = WrapAdd(tmp13, tmp0);
      *pWrk4 = WrapSub(tmp13, tmp0);
    }
    // One step right is the next column. After the last one the pointers for row 7 stand just past
    // their blocks, which may be formed but not read.
    ++pCoef0, ++pCoef1, ++pCoef2, ++pCoef3, ++pCoef4, ++pCoef5, ++pCoef6, ++pCoef7;
    ++pWrk0, ++pWrk1, ++pWrk2, ++pWrk3, ++pWrk4, ++pWrk5, ++pWrk6, ++pWrk7;
  }

  // Pass 2: rows of the workspace into samples.
  pWrk0 = &Wrksp[0];
  // The workspace pointers now start side by side in one row and move down by 8, where in pass 1
  // they started 8 apart and moved by 1.
  pWrk1 = &Wrksp[1];
  pWrk2 = &Wrksp[2];
  pWrk3 = &Wrksp[3];
  pWrk4 = &Wrksp[4];
  pWrk5 = &Wrksp[5];
  pWrk6 = &Wrksp[6];
  pWrk7 = &Wrksp[7];
  uint8_t* pSample0 = &Sample[0];
  uint8_t* pSample1 = &Sample[1];
  uint8_t* pSample2 = &Sample[2];
  uint8_t* pSample3 = &Sample[3];
  uint8_t* pSample4 = &Sample[4];
  uint8_t* pSample5 = &Sample[5];
  uint8_t* pSample6 = &Sample[6];
  uint8_t* pSample7 = &Sample[7];
  for (int Row = 0; Row < 8; ++Row) {
    // Advanced at the top so that no pointer is moved past the end of its block.
    if (Row > 0) {
      pWrk0 += 8, pWrk1 += 8, pWrk2 += 8, pWrk3 += 8, pWrk4 += 8, pWrk5 += 8, pWrk6 += 8,
          pWrk7 += 8;
      pSample0 += 8, pSample1 += 8, pSample2 += 8, pSample3 += 8;
      pSample4 += 8, pSample5 += 8, pSample6 += 8, pSample7 += 8;
    }
    // The same shortcut for a row. A block with only Coef[0] set takes it in all eight rows, since
    // pass 1 then leaves columns 1 to 7 zero.
    if (*pWrk1 == 0 && *pWrk2 == 0 && *pWrk3 == 0 && *pWrk4 == 0 && *pWrk5 == 0 && *pWrk6 == 0 &&
        *pWrk7 == 0) {
      // Neither pass removes the transform's gain of 8, so RangeLimit divides by 8 x 512 = 4096:
      // 81920 gives 20, and the level shift makes it 148. Its clamp to 0..255 is what keeps the
      // cast to a byte from losing bits.
      const auto dcs = static_cast<uint8_t>(RangeLimit(*pWrk0));
      *pSample0 = dcs;
      *pSample1 = dcs;
      *pSample2 = dcs;
      *pSample3 = dcs;
      *pSample4 = dcs;
      *pSample5 = dcs;
      *pSample6 = dcs;
      *pSample7 = dcs;
    } else {
      // Even part.
      z1 = MultiplyRef(WrapAdd(*pWrk2, *pWrk6), FIX_0_541196100);
      // The steps of pass 1 again, without a table factor because the workspace is already
      // dequantised and at scale 512.
      tmp2 = WrapAdd(z1, MultiplyRef(*pWrk6, -FIX_1_847759065));
      tmp3 = WrapAdd(z1, MultiplyRef(*pWrk2, FIX_0_765366865));
      tmp0 = WrapAdd(*pWrk0, *pWrk4);
      tmp1 = WrapSub(*pWrk0, *pWrk4);
      tmp10 = WrapAdd(tmp0, tmp3);
      tmp13 = WrapSub(tmp0, tmp3);
      tmp11 = WrapAdd(tmp1, tmp2);
      tmp12 = WrapSub(tmp1, tmp2);

      // Odd part.
      tmp0 = *pWrk7;
      tmp1 = *pWrk5;
      tmp2 = *pWrk3;
      tmp3 = *pWrk1;
      // As in pass 1, the sums are taken before the inputs are scaled in place.
      z1 = WrapAdd(tmp0, tmp3);
      z2 = WrapAdd(tmp1, tmp2);
      z3 = WrapAdd(tmp0, tmp2);
      z4 = WrapAdd(tmp1, tmp3);
      z5 = MultiplyRef(WrapAdd(z3, z4), FIX_1_175875602);
      tmp0 = MultiplyRef(tmp0, FIX_0_298631336);
      tmp1 = MultiplyRef(tmp1, FIX_2_053119869);
      tmp2 = MultiplyRef(tmp2, FIX_3_072711026);
      tmp3 = MultiplyRef(tmp3, FIX_1_501321110);
      z1 = MultiplyRef(z1, -FIX_0_899976223);
      z2 = MultiplyRef(z2, -FIX_2_562915447);
      z3 = MultiplyRef(z3, -FIX_1_961570560);
      z4 = MultiplyRef(z4, -FIX_0_390180644);
      z3 = WrapAdd(z3, z5);
      z4 = WrapAdd(z4, z5);
      // The odd results pair with the even ones in mirrored positions: the sum goes to one sample
      // and the difference to its mirror, 0 with 7, 1 with 6, 2 with 5 and 3 with 4.
      tmp0 = WrapAdd(tmp0, z1, z3);
      tmp1 = WrapAdd(tmp1, z2, z4);
      tmp2 = WrapAdd(tmp2, z2, z3);
      tmp3 = WrapAdd(tmp3, z1, z4);

      *pSample0 = static_cast<uint8_t>(RangeLimit(WrapAdd(tmp10, tmp3)));
      *pSample7 = static_cast<uint8_t>(RangeLimit(WrapSub(tmp10, tmp3)));
      *pSample1 = static_cast<uint8_t>(RangeLimit(WrapAdd(tmp11, tmp2)));
      *pSample6 = static_cast<uint8_t>(RangeLimit(WrapSub(tmp11, tmp2)));
      *pSample2 = static_cast<uint8_t>(RangeLimit(WrapAdd(tmp12, tmp1)));
      *pSample5 = static_cast<uint8_t>(RangeLimit(WrapSub(tmp12, tmp1)));
      *pSample3 = static_cast<uint8_t>(RangeLimit(WrapAdd(tmp13, tmp0)));
      *pSample4 = static_cast<uint8_t>(RangeLimit(WrapSub(tmp13, tmp0)));
    }
  }
}

std::span<const TKernelExport> ReferenceKernels() {
  // Static storage is required: the returned span only refers to the array, and a local one would
  // be gone on return.
  static constexpr TKernelExport Kernels[] = {
      {"InverseDCT_Ref_Pas_1_a", InverseDCT_Ref_Pas_1_a},
  };
  return Kernels;
}

}  // namespace trelvik
