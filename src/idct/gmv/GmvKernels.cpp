/*
 * Turns 8x8 blocks of quantised coefficients into byte samples with a two-pass 32-bit integer
 * inverse DCT, and publishes a table of named kernels. Pass 1 scales the coefficients by the table
 * and transforms the columns into the caller's workspace; pass 2 transforms the workspace rows,
 * divides out the scale, adds 128 and clamps to 0..255. Pass 1 writes all 64 workspace entries
 * before pass 2 reads them, so it needs no clearing and its old contents are lost. Schemes 6 and 7
 * do the same arithmetic and differ only in how they step through the arrays.
 */
#include "idct/gmv/GmvKernels.h"

#include "idct/KernelModules.h"
#include "idct/WrapArith.h"
#include "idct/gmv/GmvConstants.h"

namespace trelvik {

using namespace gmv;

// Scheme A. One coefficient pointer per column, the table indexed by column; eight
// workspace and eight sample pointers in the second pass.
void InverseDCT_GMV_Pas_6_a(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                            TsdIntArray64& Wrksp) {
  // These four serve twice per column or row: first in the even half, then in the odd half. The
  // even results must be moved into tmp10 to tmp13 before the odd half starts, or they are
  // overwritten.
  int32_t tmp0, tmp1, tmp2, tmp3;
  int32_t tmp10, tmp11, tmp12, tmp13;
  int32_t z1, z2, z3, z4, z5;
  // p holds a raw product until its 9 fraction bits are divided out. v holds an output on its way
  // from workspace scale to a clamped byte.
  int32_t p, v;

  // Pass 1: columns into the workspace. pCoef points at the row-1 coefficient.
  const int16_t* pCoef = &Coef[8];
  int32_t* pWrk = &Wrksp[0];
  for (int QIdx = 0; QIdx < 8; ++QIdx) {
    // Offsets 0 to 48 from the row-1 pointer are rows 1 to 7 of this column. If they are all zero,
    // the full path would reduce to x0 in each of the eight outputs, so the shortcut changes speed
    // and not the result.
    if (pCoef[0] == 0 && pCoef[8] == 0 && pCoef[16] == 0 && pCoef[24] == 0 && pCoef[32] == 0 &&
        pCoef[40] == 0 && pCoef[48] == 0) {
      // The eight stores are needed even when dci is 0, since pass 2 reads this column in every
      // row. With a table entry of 16 and a coefficient of 256, 4096 goes to all eight rows.
      const int32_t dci = WrapMul(Quant[QIdx], pCoef[-8]);
      pWrk[0] = dci;
      pWrk[8] = dci;
      pWrk[16] = dci;
      pWrk[24] = dci;
      pWrk[32] = dci;
      pWrk[40] = dci;
      pWrk[48] = dci;
      pWrk[56] = dci;
    } else {
      // Offset -8 reaches back to row 0. The table is indexed exactly as the coefficients are, so
      // both must be in the same element order.
      const int32_t x0 = WrapMul(Quant[QIdx], pCoef[-8]);
      const int32_t x1 = WrapMul(Quant[QIdx + 8], pCoef[0]);
      const int32_t x2 = WrapMul(Quant[QIdx + 16], pCoef[8]);
      const int32_t x3 = WrapMul(Quant[QIdx + 24], pCoef[16]);
      const int32_t x4 = WrapMul(Quant[QIdx + 32], pCoef[24]);
      const int32_t x5 = WrapMul(Quant[QIdx + 40], pCoef[32]);
      const int32_t x6 = WrapMul(Quant[QIdx + 48], pCoef[40]);
      const int32_t x7 = WrapMul(Quant[QIdx + 56], pCoef[48]);

      // Even part.
      p = WrapMul(WrapAdd(x2, x6), FIX_0_541196100);
      // Divides by 512, truncating toward zero as integer division does. A bare shift rounds down:
      // p = -1 would give -1, while (-1 + 511) >> 9 gives 0. The 511 is added to negative values
      // only, so that addition cannot overflow.
      z1 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(x6, FIX_Minus_1_847759065);
      // z1 is shared between tmp2 and tmp3, which brings this rotation of x2 and x6 down to three
      // multiplications. The product with the Minus constant is added, so the sign has to stay in
      // the constant.
      tmp2 = WrapAdd(z1, (p < 0 ? p + 511 : p) >> 9);
      p = WrapMul(x2, FIX_0_765366865);
      tmp3 = WrapAdd(z1, (p < 0 ? p + 511 : p) >> 9);
      // x0 and x4 need no multiplication. With x0 = 1000, x4 = 200 and the other inputs 0, tmp0 is
      // 1200 and tmp1 is 800, so rows 0, 3, 4 and 7 receive 1200 and rows 1, 2, 5 and 6 receive
      // 800.
      tmp0 = WrapAdd(x0, x4);
      tmp1 = WrapSub(x0, x4);
      tmp10 = WrapAdd(tmp0, tmp3);
      tmp13 = WrapSub(tmp0, tmp3);
      tmp11 = WrapAdd(tmp1, tmp2);
      tmp12 = WrapSub(tmp1, tmp2);

      // Odd part.
      tmp0 = x7;
      tmp1 = x5;
      tmp2 = x3;
      tmp3 = x1;
      // The four pair sums must be taken while tmp0 to tmp3 still hold the plain inputs, because
      // the multiplications below overwrite them.
      z1 = WrapAdd(tmp0, tmp3);
      z2 = WrapAdd(tmp1, tmp2);
      z3 = WrapAdd(tmp0, tmp2);
      z4 = WrapAdd(tmp1, tmp3);
      p = WrapMul(WrapAdd(z3, z4), FIX_1_175875602);
      // z5 is taken from z3 + z4 before either is scaled, and is added to both afterwards. Moving
      // it below their multiplications would feed it the wrong values.
      z5 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(tmp0, FIX_0_298631336);
      tmp0 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(tmp1, FIX_2_053119869);
      tmp1 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(tmp2, FIX_3_072711026);
      tmp2 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(tmp3, FIX_1_501321110);
      tmp3 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(z1, FIX_Minus_0_899976223);
      z1 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(z2, FIX_Minus_2_562915447);
      z2 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(z3, FIX_Minus_1_961570560);
      z3 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(z4, FIX_Minus_0_390180644);
      z4 = (p < 0 ? p + 511 : p) >> 9;
      // From here z3 and z4 include the common term z5. Each of z1 to z4 then goes into exactly
      // the two outputs whose inputs formed it; z1, for example, came from x7 and x1 and goes into
      // tmp0 and tmp3.
      z3 = WrapAdd(z3, z5);
      z4 = WrapAdd(z4, z5);
      tmp0 = WrapAdd(tmp0, z1, z3);
      tmp1 = WrapAdd(tmp1, z2, z4);
      tmp2 = WrapAdd(tmp2, z2, z3);
      tmp3 = WrapAdd(tmp3, z1, z4);

      // Outputs come in mirrored pairs: row k takes even plus odd, and row 7 - k takes the same
      // even term minus the same odd term. That is why tmp10 serves rows 0 and 7, and tmp13 rows 3
      // and 4.
      pWrk[0] = WrapAdd(tmp10, tmp3);
      pWrk[56] = WrapSub(tmp10, tmp3);
      pWrk[8] = WrapAdd(tmp11, tmp2);
      pWrk[48] = WrapSub(tmp11, tmp2);
      pWrk[16] = WrapAdd(tmp12, tmp1);
      pWrk[40] = WrapSub(tmp12, tmp1);
      pWrk[24] = WrapAdd(tmp13, tmp0);
      pWrk[32] = WrapSub(tmp13, tmp0);
    }
    // One step moves to the next column. The table follows through QIdx, so the loop counter and
    // both pointers have to stay in step.
    ++pCoef;
    ++pWrk;
  }

  // Pass 2: workspace rows into samples.
  int32_t* pWrk0 = &Wrksp[0];
  int32_t* pWrk1 = &Wrksp[1];
  int32_t* pWrk2 = &Wrksp[2];
  int32_t* pWrk3 = &Wrksp[3];
  int32_t* pWrk4 = &Wrksp[4];
  int32_t* pWrk5 = &Wrksp[5];
  int32_t* pWrk6 = &Wrksp[6];
  int32_t* pWrk7 = &Wrksp[7];
  uint8_t* pSample0 = &Sample[0];
  uint8_t* pSample1 = &Sample[1];
  uint8_t* pSample2 = &Sample[2];
  uint8_t* pSample3 = &Sample[3];
  uint8_t* pSample4 = &Sample[4];
  uint8_t* pSample5 = &Sample[5];
  uint8_t* pSample6 = &Sample[6];
  uint8_t* pSample7 = &Sample[7];
  for (int Row = 0; Row < 8; ++Row) {
    // Advanced at the top so that no pointer moves past the end of its block.
    if (Row > 0) {
      pWrk0 += 8;
      pWrk1 += 8;
      pWrk2 += 8;
      pWrk3 += 8;
      pWrk4 += 8;
      pWrk5 += 8;
      pWrk6 += 8;
      pWrk7 += 8;
      pSample0 += 8;
      pSample1 += 8;
      pSample2 += 8;
      pSample3 += 8;
      pSample4 += 8;
      pSample5 += 8;
      pSample6 += 8;
      pSample7 += 8;
    }
    // This tests values made by pass 1, not coefficients. When the only nonzero coefficients lie
    // in column 0, pass 1 leaves columns 1 to 7 at zero and all eight rows go this way.
    if (*pWrk1 == 0 && *pWrk2 == 0 && *pWrk3 == 0 && *pWrk4 == 0 && *pWrk5 == 0 && *pWrk6 == 0 &&
        *pWrk7 == 0) {
      v = *pWrk0;
      // Divides by 4096 toward zero, then centres the result on 128. 40960 gives 10 + 128 = 138.
      // Nothing is added for rounding to nearest, so everything from -4095 to 4095 becomes 128.
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      // The clamp must come before the cast, which would otherwise keep just the low 8 bits.
      // 614400 gives 150 + 128 = 278 and is stored as 255; without the clamp it would be stored as
      // 22.
      const uint8_t dcs = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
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
      p = WrapMul(WrapAdd(*pWrk2, *pWrk6), FIX_0_541196100);
      // In this scheme the row pass removes the 9 product bits straight after each multiplication,
      // as the column pass does. Its sums therefore stay at workspace scale, and a division by
      // 4096 is enough at the end.
      z1 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(*pWrk6, FIX_Minus_1_847759065);
      tmp2 = WrapAdd(z1, (p < 0 ? p + 511 : p) >> 9);
      p = WrapMul(*pWrk2, FIX_0_765366865);
      tmp3 = WrapAdd(z1, (p < 0 ? p + 511 : p) >> 9);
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
      // As in the column pass, these sums depend on tmp0 to tmp3 still being the raw workspace
      // values.
      z1 = WrapAdd(tmp0, tmp3);
      z2 = WrapAdd(tmp1, tmp2);
      z3 = WrapAdd(tmp0, tmp2);
      z4 = WrapAdd(tmp1, tmp3);
      p = WrapMul(WrapAdd(z3, z4), FIX_1_175875602);
      z5 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(tmp0, FIX_0_298631336);
      tmp0 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(tmp1, FIX_2_053119869);
      tmp1 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(tmp2, FIX_3_072711026);
      tmp2 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(tmp3, FIX_1_501321110);
      tmp3 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(z1, FIX_Minus_0_899976223);
      z1 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(z2, FIX_Minus_2_562915447);
      z2 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(z3, FIX_Minus_1_961570560);
      z3 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(z4, FIX_Minus_0_390180644);
      z4 = (p < 0 ? p + 511 : p) >> 9;
      z3 = WrapAdd(z3, z5);
      z4 = WrapAdd(z4, z5);
      tmp0 = WrapAdd(tmp0, z1, z3);
      tmp1 = WrapAdd(tmp1, z2, z4);
      tmp2 = WrapAdd(tmp2, z2, z3);
      tmp3 = WrapAdd(tmp3, z1, z4);

      // The outputs are made in mirrored pairs, 0 with 7, then 1 with 6, 2 with 5 and 3 with 4.
      // The store order has no effect on the result, but each sign must stay with its column.
      v = WrapAdd(tmp10, tmp3);
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      *pSample0 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp10, tmp3);
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      *pSample7 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapAdd(tmp11, tmp2);
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      *pSample1 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp11, tmp2);
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      *pSample6 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapAdd(tmp12, tmp1);
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      *pSample2 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp12, tmp1);
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      *pSample5 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapAdd(tmp13, tmp0);
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      *pSample3 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp13, tmp0);
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      *pSample4 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
}

// As 6, with the table walked by a pointer beside the coefficient pointer.
void InverseDCT_GMV_Pas_7_a(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                            TsdIntArray64& Wrksp) {
  int32_t tmp0, tmp1, tmp2, tmp3;
  int32_t tmp10, tmp11, tmp12, tmp13;
  int32_t z1, z2, z3, z4, z5;
  int32_t p, v;

  // Pass 1: columns into the workspace. pCoef points at the row-1 coefficient.
  const int16_t* pCoef = &Coef[8];
  // The table pointer starts at row 1 like pCoef, so a given offset means the same row in both: -8
  // is row 0 and 48 is row 7.
  const int32_t* pQuant = &Quant[8];
  int32_t* pWrk = &Wrksp[0];
  for (int Column = 0; Column < 8; ++Column) {
    // The test looks at coefficients alone. A zero in the table does not trigger the shortcut, but
    // the full path then gives the right result anyway.
    if (pCoef[0] == 0 && pCoef[8] == 0 && pCoef[16] == 0 && pCoef[24] == 0 && pCoef[32] == 0 &&
        pCoef[40] == 0 && pCoef[48] == 0) {
      const int32_t dci = WrapMul(pQuant[-8], pCoef[-8]);
      pWrk[0] = dci;
      pWrk[8] = dci;
      pWrk[16] = dci;
      pWrk[24] = dci;
      pWrk[32] = dci;
      pWrk[40] = dci;
      pWrk[48] = dci;
      pWrk[56] = dci;
    } else {
      // x0 to x7 are the scaled inputs of rows 0 to 7. They are const, so the reuse of tmp0 to
      // tmp3 below cannot disturb them.
      const int32_t x0 = WrapMul(pQuant[-8], pCoef[-8]);
      const int32_t x1 = WrapMul(pQuant[0], pCoef[0]);
      const int32_t x2 = WrapMul(pQuant[8], pCoef[8]);
      const int32_t x3 = WrapMul(pQuant[16], pCoef[16]);
      const int32_t x4 = WrapMul(pQuant[24], pCoef[24]);
      const int32_t x5 = WrapMul(pQuant[32], pCoef[32]);
      const int32_t x6 = WrapMul(pQuant[40], pCoef[40]);
      const int32_t x7 = WrapMul(pQuant[48], pCoef[48]);

      // Even part.
      p = WrapMul(WrapAdd(x2, x6), FIX_0_541196100);
      z1 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(x6, FIX_Minus_1_847759065);
      tmp2 = WrapAdd(z1, (p < 0 ? p + 511 : p) >> 9);
      p = WrapMul(x2, FIX_0_765366865);
      tmp3 = WrapAdd(z1, (p < 0 ? p + 511 : p) >> 9);
      tmp0 = WrapAdd(x0, x4);
      tmp1 = WrapSub(x0, x4);
      tmp10 = WrapAdd(tmp0, tmp3);
      tmp13 = WrapSub(tmp0, tmp3);
      tmp11 = WrapAdd(tmp1, tmp2);
      tmp12 = WrapSub(tmp1, tmp2);

      // Odd part.
      tmp0 = x7;
      tmp1 = x5;
      tmp2 = x3;
      tmp3 = x1;
      // Nine multiplications cover the odd half: one for z5, four for the single inputs and four
      // for these pair sums.
      z1 = WrapAdd(tmp0, tmp3);
      z2 = WrapAdd(tmp1, tmp2);
      z3 = WrapAdd(tmp0, tmp2);
      z4 = WrapAdd(tmp1, tmp3);
      p = WrapMul(WrapAdd(z3, z4), FIX_1_175875602);
      z5 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(tmp0, FIX_0_298631336);
      tmp0 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(tmp1, FIX_2_053119869);
      tmp1 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(tmp2, FIX_3_072711026);
      tmp2 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(tmp3, FIX_1_501321110);
      tmp3 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(z1, FIX_Minus_0_899976223);
      z1 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(z2, FIX_Minus_2_562915447);
      z2 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(z3, FIX_Minus_1_961570560);
      z3 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(z4, FIX_Minus_0_390180644);
      z4 = (p < 0 ? p + 511 : p) >> 9;
      z3 = WrapAdd(z3, z5);
      z4 = WrapAdd(z4, z5);
      tmp0 = WrapAdd(tmp0, z1, z3);
      tmp1 = WrapAdd(tmp1, z2, z4);
      tmp2 = WrapAdd(tmp2, z2, z3);
      tmp3 = WrapAdd(tmp3, z1, z4);

      pWrk[0] = WrapAdd(tmp10, tmp3);
      pWrk[56] = WrapSub(tmp10, tmp3);
      pWrk[8] = WrapAdd(tmp11, tmp2);
      pWrk[48] = WrapSub(tmp11, tmp2);
      pWrk[16] = WrapAdd(tmp12, tmp1);
      pWrk[40] = WrapSub(tmp12, tmp1);
      pWrk[24] = WrapAdd(tmp13, tmp0);
      pWrk[32] = WrapSub(tmp13, tmp0);
    }
    ++pCoef;
    // The table pointer must advance with the coefficient pointer. If it lagged by one, column 1
    // would be scaled with the entries of column 0.
    ++pQuant;
    ++pWrk;
  }

  // Pass 2: workspace rows into samples.
  int32_t* pWrk0 = &Wrksp[0];
  int32_t* pWrk1 = &Wrksp[1];
  int32_t* pWrk2 = &Wrksp[2];
  int32_t* pWrk3 = &Wrksp[3];
  int32_t* pWrk4 = &Wrksp[4];
  int32_t* pWrk5 = &Wrksp[5];
  int32_t* pWrk6 = &Wrksp[6];
  int32_t* pWrk7 = &Wrksp[7];
  uint8_t* pSample0 = &Sample[0];
  uint8_t* pSample1 = &Sample[1];
  uint8_t* pSample2 = &Sample[2];
  uint8_t* pSample3 = &Sample[3];
  uint8_t* pSample4 = &Sample[4];
  uint8_t* pSample5 = &Sample[5];
  uint8_t* pSample6 = &Sample[6];
  uint8_t* pSample7 = &Sample[7];
  for (int Row = 0; Row < 8; ++Row) {
    // Advanced at the top so that no pointer moves past the end of its block.
    if (Row > 0) {
      pWrk0 += 8;
      pWrk1 += 8;
      pWrk2 += 8;
      pWrk3 += 8;
      pWrk4 += 8;
      pWrk5 += 8;
      pWrk6 += 8;
      pWrk7 += 8;
      pSample0 += 8;
      pSample1 += 8;
      pSample2 += 8;
      pSample3 += 8;
      pSample4 += 8;
      pSample5 += 8;
      pSample6 += 8;
      pSample7 += 8;
    }
    if (*pWrk1 == 0 && *pWrk2 == 0 && *pWrk3 == 0 && *pWrk4 == 0 && *pWrk5 == 0 && *pWrk6 == 0 &&
        *pWrk7 == 0) {
      v = *pWrk0;
      // The bias of 4095 makes negative values truncate toward zero: -4096 gives -1 and so 127,
      // while -4095 gives 0 and so 128.
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      const uint8_t dcs = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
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
      p = WrapMul(WrapAdd(*pWrk2, *pWrk6), FIX_0_541196100);
      // Truncating toward zero treats both signs alike: 513 gives 1 and -513 gives -1, where a
      // bare shift would give -2.
      z1 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(*pWrk6, FIX_Minus_1_847759065);
      tmp2 = WrapAdd(z1, (p < 0 ? p + 511 : p) >> 9);
      p = WrapMul(*pWrk2, FIX_0_765366865);
      tmp3 = WrapAdd(z1, (p < 0 ? p + 511 : p) >> 9);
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
      z1 = WrapAdd(tmp0, tmp3);
      z2 = WrapAdd(tmp1, tmp2);
      z3 = WrapAdd(tmp0, tmp2);
      z4 = WrapAdd(tmp1, tmp3);
      p = WrapMul(WrapAdd(z3, z4), FIX_1_175875602);
      z5 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(tmp0, FIX_0_298631336);
      tmp0 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(tmp1, FIX_2_053119869);
      tmp1 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(tmp2, FIX_3_072711026);
      tmp2 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(tmp3, FIX_1_501321110);
      tmp3 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(z1, FIX_Minus_0_899976223);
      z1 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(z2, FIX_Minus_2_562915447);
      z2 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(z3, FIX_Minus_1_961570560);
      z3 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(z4, FIX_Minus_0_390180644);
      z4 = (p < 0 ? p + 511 : p) >> 9;
      z3 = WrapAdd(z3, z5);
      z4 = WrapAdd(z4, z5);
      tmp0 = WrapAdd(tmp0, z1, z3);
      tmp1 = WrapAdd(tmp1, z2, z4);
      tmp2 = WrapAdd(tmp2, z2, z3);
      tmp3 = WrapAdd(tmp3, z1, z4);

      // tmp10 to tmp13 hold the even half and tmp0 to tmp3 the odd half, paired in opposite order:
      // tmp10 with tmp3 down to tmp13 with tmp0.
      v = WrapAdd(tmp10, tmp3);
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      *pSample0 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp10, tmp3);
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      *pSample7 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapAdd(tmp11, tmp2);
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      *pSample1 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp11, tmp2);
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      *pSample6 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapAdd(tmp12, tmp1);
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      *pSample2 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp12, tmp1);
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      *pSample5 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapAdd(tmp13, tmp0);
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      *pSample3 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp13, tmp0);
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      *pSample4 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
}

// Lists the seven kernels under their names in number order. The span's length comes from the
// array, so a kernel added to the list is included without any count to update.
std::span<const TKernelExport> GmvKernels() {
  // Static storage keeps the array alive after the call. The returned span merely points at it,
  // and would dangle if the array were an ordinary local.
  static constexpr TKernelExport Kernels[] = {
      {"InverseDCT_GMV_Pas_6_a", InverseDCT_GMV_Pas_6_a},
      {"InverseDCT_GMV_Pas_7_a", InverseDCT_GMV_Pas_7_a},
      {"InverseDCT_GMV_Pas_8_a", InverseDCT_GMV_Pas_8_a},
      {"InverseDCT_GMV_Pas_9_a", InverseDCT_GMV_Pas_9_a},
      {"InverseDCT_GMV_Pas_10_a", InverseDCT_GMV_Pas_10_a},
      {"InverseDCT_GMV_Pas_11_a", InverseDCT_GMV_Pas_11_a},
      {"InverseDCT_GMV_Pas_12_a", InverseDCT_GMV_Pas_12_a},
  };
  return Kernels;
}

}  // namespace trelvik
