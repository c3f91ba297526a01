// GMV 10 to 12: row pointers instead of per-element pointers in the second pass.
#include "idct/gmv/GmvKernels.h"

#include "idct/WrapArith.h"
#include "idct/gmv/GmvConstants.h"

namespace trelvik {

using namespace gmv;

// As 9, with one row pointer into the workspace in the second pass.
void InverseDCT_GMV_Pas_10_a(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                             TsdIntArray64& Wrksp) {
  int32_t tmp0, tmp1, tmp2, tmp3;
  int32_t tmp10, tmp11, tmp12, tmp13;
  int32_t z1, z2, z3, z4, z5;
  // p is used in the column pass alone. The row pass below keeps its products undivided, so it
  // needs no place to hold one while its low bits are removed.
  int32_t p, v;

  // Pass 1: columns into the workspace. pCoef points at the row-1 coefficient.
  const int16_t* pCoef = &Coef[8];
  // Both input pointers start at row 1, so the same offset picks a coefficient and its table
  // entry. Coefficients and table are read and never written.
  const int32_t* pQuant = &Quant[8];
  int32_t* pWrk = &Wrksp[0];
  for (int Column = 0; Column < 8; ++Column) {
    // With rows 1 to 7 zero, the even half yields x0 four times and the odd half yields 0, so
    // copying x0 to all eight rows is exact.
    if (pCoef[0] == 0 && pCoef[8] == 0 && pCoef[16] == 0 && pCoef[24] == 0 && pCoef[32] == 0 &&
        pCoef[40] == 0 && pCoef[48] == 0) {
      // A column that is wholly zero passes here too and stores eight zeros. Skipping those stores
      // would let old workspace contents into the row pass.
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
      // The products use the Wrap helpers because a 16-bit coefficient times a 32-bit table entry
      // can exceed 32 bits, and overflow of plain signed arithmetic is undefined in C++.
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
      // Divides by 512 toward zero: -600 becomes (-600 + 511) >> 9 = -1, where a bare shift gives
      // -2. This happens after each multiplication, so the column results reach the workspace
      // without extra fraction bits.
      z1 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(x6, FIX_Minus_1_847759065);
      tmp2 = WrapAdd(z1, (p < 0 ? p + 511 : p) >> 9);
      p = WrapMul(x2, FIX_0_765366865);
      tmp3 = WrapAdd(z1, (p < 0 ? p + 511 : p) >> 9);
      tmp0 = WrapAdd(x0, x4);
      tmp1 = WrapSub(x0, x4);
      // The even half is finished here and parked in tmp10 to tmp13, which frees tmp0 to tmp3 for
      // the odd half.
      tmp10 = WrapAdd(tmp0, tmp3);
      tmp13 = WrapSub(tmp0, tmp3);
      tmp11 = WrapAdd(tmp1, tmp2);
      tmp12 = WrapSub(tmp1, tmp2);

      // Odd part, each sum accumulated in place.
      z1 = WrapAdd(x7, x1);
      // The sums read the const inputs directly, so they do not depend on being taken before tmp0
      // to tmp3 are assigned.
      z2 = WrapAdd(x5, x3);
      z3 = WrapAdd(x7, x3);
      z4 = WrapAdd(x5, x1);
      p = WrapMul(WrapAdd(z3, z4), FIX_1_175875602);
      z5 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(x7, FIX_0_298631336);
      tmp0 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(x5, FIX_2_053119869);
      tmp1 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(x3, FIX_3_072711026);
      tmp2 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(x1, FIX_1_501321110);
      tmp3 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(z1, FIX_Minus_0_899976223);
      z1 = (p < 0 ? p + 511 : p) >> 9;
      // z1 goes into tmp0 and tmp3, the two terms built on x7 and x1. Adding each z as soon as it
      // is ready gives the same totals as scheme 7, because the truncated products are the same.
      tmp0 = WrapAdd(tmp0, z1);
      tmp3 = WrapAdd(tmp3, z1);
      p = WrapMul(z2, FIX_Minus_2_562915447);
      z2 = (p < 0 ? p + 511 : p) >> 9;
      tmp1 = WrapAdd(tmp1, z2);
      tmp2 = WrapAdd(tmp2, z2);
      p = WrapMul(z3, FIX_Minus_1_961570560);
      // z5 is folded in as z3 is scaled. It was computed from the unscaled z3 and z4, so it has to
      // come before both of these assignments.
      z3 = WrapAdd(z5, (p < 0 ? p + 511 : p) >> 9);
      tmp0 = WrapAdd(tmp0, z3);
      tmp2 = WrapAdd(tmp2, z3);
      p = WrapMul(z4, FIX_Minus_0_390180644);
      z4 = WrapAdd(z5, (p < 0 ? p + 511 : p) >> 9);
      tmp1 = WrapAdd(tmp1, z4);
      tmp3 = WrapAdd(tmp3, z4);

      // Each pair shares its even and odd terms: row 0 is tmp10 + tmp3 and row 7 is tmp10 - tmp3.
      // With tmp10 = 900 and tmp3 = 100, the two rows get 1000 and 800.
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
    ++pQuant;
    ++pWrk;
  }

  // Pass 2: workspace rows into samples.
  int32_t* pWorkRow = &Wrksp[0];
  // The samples still have one pointer per column. Each starts in row 0 and moves by 8, the length
  // of a row; the block has no separate stride.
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
      pSample0 += 8;
      pSample1 += 8;
      pSample2 += 8;
      pSample3 += 8;
      pSample4 += 8;
      pSample5 += 8;
      pSample6 += 8;
      pSample7 += 8;
    }
    // Tests columns 1 to 7 of the workspace row. Column 0 is left out, since the shortcut is right
    // for any value it holds.
    if (pWorkRow[1] == 0 && pWorkRow[2] == 0 && pWorkRow[3] == 0 && pWorkRow[4] == 0 &&
        pWorkRow[5] == 0 && pWorkRow[6] == 0 && pWorkRow[7] == 0) {
      v = pWorkRow[0];
      // This path multiplies nothing, so the value is still at workspace scale and 12 bits come
      // off, not the 21 of the full path. Using 21 here would flatten nearly every such row to
      // about 128.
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
      z1 = WrapMul(WrapAdd(pWorkRow[2], pWorkRow[6]), FIX_0_541196100);
      // Unlike the column pass, products here keep their 9 fraction bits and are divided once at
      // the end. Two products of 300 would each truncate to 0 if divided separately; kept whole,
      // they add up to 600, which is more than one workspace unit.
      tmp2 = WrapAdd(z1, WrapMul(pWorkRow[6], FIX_Minus_1_847759065));
      tmp3 = WrapAdd(z1, WrapMul(pWorkRow[2], FIX_0_765366865));
      // Columns 0 and 4 are not multiplied, so they are shifted up by 9 to match the scale of the
      // products they are added to. The sum must lie between -4194304 and 4194303 for the shifted
      // value to fit in 32 bits.
      tmp0 = WrapShl(WrapAdd(pWorkRow[0], pWorkRow[4]), 9);
      tmp1 = WrapShl(WrapSub(pWorkRow[0], pWorkRow[4]), 9);
      tmp10 = WrapAdd(tmp0, tmp3);
      tmp13 = WrapSub(tmp0, tmp3);
      tmp11 = WrapAdd(tmp1, tmp2);
      tmp12 = WrapSub(tmp1, tmp2);

      // Odd part.
      tmp0 = pWorkRow[7];
      tmp1 = pWorkRow[5];
      tmp2 = pWorkRow[3];
      tmp3 = pWorkRow[1];
      // The inputs sit in tmp0 to tmp3 here, unlike in the column pass above, so these sums must
      // come before the multiplications that overwrite them.
      z1 = WrapAdd(tmp0, tmp3);
      z2 = WrapAdd(tmp1, tmp2);
      z3 = WrapAdd(tmp0, tmp2);
      z4 = WrapAdd(tmp1, tmp3);
      z5 = WrapMul(WrapAdd(z3, z4), FIX_1_175875602);
      tmp0 = WrapMul(tmp0, FIX_0_298631336);
      tmp1 = WrapMul(tmp1, FIX_2_053119869);
      tmp2 = WrapMul(tmp2, FIX_3_072711026);
      tmp3 = WrapMul(tmp3, FIX_1_501321110);
      z1 = WrapMul(z1, FIX_Minus_0_899976223);
      z2 = WrapMul(z2, FIX_Minus_2_562915447);
      z3 = WrapMul(z3, FIX_Minus_1_961570560);
      z4 = WrapMul(z4, FIX_Minus_0_390180644);
      // No shift is needed before adding z5, because every term of the odd half is a single
      // constant times a workspace sum and so has the same scale.
      z3 = WrapAdd(z3, z5);
      z4 = WrapAdd(z4, z5);
      tmp0 = WrapAdd(tmp0, z1, z3);
      tmp1 = WrapAdd(tmp1, z2, z4);
      tmp2 = WrapAdd(tmp2, z2, z3);
      tmp3 = WrapAdd(tmp3, z1, z4);

      v = WrapAdd(tmp10, tmp3);
      // 21 bits are the 12 of the shortcut plus the 9 kept on the products, and 2097151 is 2^21 -
      // 1. With 8192 in column 0, 4096 in column 4 and zeros elsewhere, tmp10 is 12288 << 9 =
      // 6291456, which gives 3 + 128 = 131.
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      *pSample0 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp10, tmp3);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      *pSample7 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapAdd(tmp11, tmp2);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      *pSample1 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp11, tmp2);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      *pSample6 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapAdd(tmp12, tmp1);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      *pSample2 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp12, tmp1);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      *pSample5 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapAdd(tmp13, tmp0);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      *pSample3 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp13, tmp0);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      *pSample4 = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    // This pointer starts at element 0, so after the last row it stands exactly one past the
    // block, which C++ allows. The sample pointers for columns 1 to 7 would go further, so they
    // move at the top of the loop instead.
    pWorkRow += 8;
  }
}

// As 10, with one row pointer into the samples as well.
void InverseDCT_GMV_Pas_11_a(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                             TsdIntArray64& Wrksp) {
  int32_t tmp0, tmp1, tmp2, tmp3;
  int32_t tmp10, tmp11, tmp12, tmp13;
  int32_t z1, z2, z3, z4, z5;
  // v stays in use throughout the row pass, carrying one output at a time through division, offset
  // and clamp.
  int32_t p, v;

  // Pass 1: columns into the workspace. pCoef points at the row-1 coefficient.
  const int16_t* pCoef = &Coef[8];
  const int32_t* pQuant = &Quant[8];
  int32_t* pWrk = &Wrksp[0];
  for (int Column = 0; Column < 8; ++Column) {
    // The shortcut is decided per column, so one block can mix both paths; each fills its eight
    // workspace entries completely.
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
      // The added 511 applies to negative products only. Adding it to positive ones as well would
      // round them up: 1 would become 1 instead of 0.
      z1 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(x6, FIX_Minus_1_847759065);
      tmp2 = WrapAdd(z1, (p < 0 ? p + 511 : p) >> 9);
      p = WrapMul(x2, FIX_0_765366865);
      tmp3 = WrapAdd(z1, (p < 0 ? p + 511 : p) >> 9);
      tmp0 = WrapAdd(x0, x4);
      tmp1 = WrapSub(x0, x4);
      // tmp0 and tmp1 hold the sum and difference of x0 and x4, and each is used twice here, so
      // both must stay intact until all four results exist.
      tmp10 = WrapAdd(tmp0, tmp3);
      tmp13 = WrapSub(tmp0, tmp3);
      tmp11 = WrapAdd(tmp1, tmp2);
      tmp12 = WrapSub(tmp1, tmp2);

      // Odd part, each sum accumulated in place.
      z1 = WrapAdd(x7, x1);
      z2 = WrapAdd(x5, x3);
      z3 = WrapAdd(x7, x3);
      z4 = WrapAdd(x5, x1);
      p = WrapMul(WrapAdd(z3, z4), FIX_1_175875602);
      z5 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(x7, FIX_0_298631336);
      tmp0 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(x5, FIX_2_053119869);
      tmp1 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(x3, FIX_3_072711026);
      tmp2 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(x1, FIX_1_501321110);
      tmp3 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(z1, FIX_Minus_0_899976223);
      z1 = (p < 0 ? p + 511 : p) >> 9;
      // By the end of this block each of tmp0 to tmp3 has received its own product, one of z1 or
      // z2, and one of z3 or z4. A missed addition would spoil two mirrored rows at once.
      tmp0 = WrapAdd(tmp0, z1);
      tmp3 = WrapAdd(tmp3, z1);
      p = WrapMul(z2, FIX_Minus_2_562915447);
      z2 = (p < 0 ? p + 511 : p) >> 9;
      tmp1 = WrapAdd(tmp1, z2);
      tmp2 = WrapAdd(tmp2, z2);
      p = WrapMul(z3, FIX_Minus_1_961570560);
      z3 = WrapAdd(z5, (p < 0 ? p + 511 : p) >> 9);
      tmp0 = WrapAdd(tmp0, z3);
      tmp2 = WrapAdd(tmp2, z3);
      p = WrapMul(z4, FIX_Minus_0_390180644);
      z4 = WrapAdd(z5, (p < 0 ? p + 511 : p) >> 9);
      tmp1 = WrapAdd(tmp1, z4);
      tmp3 = WrapAdd(tmp3, z4);

      // The workspace is laid out by rows, so stepping by 8 writes down one column. The row pass
      // can then read eight neighbouring values from a single pointer.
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
    ++pQuant;
    ++pWrk;
  }

  // Pass 2: workspace rows into samples.
  int32_t* pWorkRow = &Wrksp[0];
  // A single sample pointer is enough, because the workspace row and the sample row have the same
  // layout and both advance by 8.
  uint8_t* pSampleRow = &Sample[0];
  for (int Row = 0; Row < 8; ++Row) {
    // The workspace row is not changed in this pass, so the test and both branches see the values
    // the column pass left.
    if (pWorkRow[1] == 0 && pWorkRow[2] == 0 && pWorkRow[3] == 0 && pWorkRow[4] == 0 &&
        pWorkRow[5] == 0 && pWorkRow[6] == 0 && pWorkRow[7] == 0) {
      v = pWorkRow[0];
      // The result matches the full path as long as that path's shift by 9 would not overflow: w
      // << 9 divided by 2^21 equals w divided by 2^12. For w = -8192 both give -2 and so 126.
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      const uint8_t dcs = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      pSampleRow[0] = dcs;
      pSampleRow[1] = dcs;
      pSampleRow[2] = dcs;
      pSampleRow[3] = dcs;
      pSampleRow[4] = dcs;
      pSampleRow[5] = dcs;
      pSampleRow[6] = dcs;
      pSampleRow[7] = dcs;
    } else {
      // Even part.
      z1 = WrapMul(WrapAdd(pWorkRow[2], pWorkRow[6]), FIX_0_541196100);
      // z1 is an undivided product, so the two products added to it must stay undivided too. A
      // shift on one of them alone would mix two scales.
      tmp2 = WrapAdd(z1, WrapMul(pWorkRow[6], FIX_Minus_1_847759065));
      tmp3 = WrapAdd(z1, WrapMul(pWorkRow[2], FIX_0_765366865));
      // The sum is taken first and shifted once. With 4096 and 0 as inputs, both tmp0 and tmp1
      // become 2097152, which is one sample step at this scale.
      tmp0 = WrapShl(WrapAdd(pWorkRow[0], pWorkRow[4]), 9);
      tmp1 = WrapShl(WrapSub(pWorkRow[0], pWorkRow[4]), 9);
      tmp10 = WrapAdd(tmp0, tmp3);
      tmp13 = WrapSub(tmp0, tmp3);
      tmp11 = WrapAdd(tmp1, tmp2);
      tmp12 = WrapSub(tmp1, tmp2);

      // Odd part.
      tmp0 = pWorkRow[7];
      tmp1 = pWorkRow[5];
      tmp2 = pWorkRow[3];
      tmp3 = pWorkRow[1];
      z1 = WrapAdd(tmp0, tmp3);
      z2 = WrapAdd(tmp1, tmp2);
      z3 = WrapAdd(tmp0, tmp2);
      z4 = WrapAdd(tmp1, tmp3);
      // z5 uses the unscaled z3 and z4, so it must precede the lines that multiply them.
      z5 = WrapMul(WrapAdd(z3, z4), FIX_1_175875602);
      tmp0 = WrapMul(tmp0, FIX_0_298631336);
      tmp1 = WrapMul(tmp1, FIX_2_053119869);
      tmp2 = WrapMul(tmp2, FIX_3_072711026);
      tmp3 = WrapMul(tmp3, FIX_1_501321110);
      z1 = WrapMul(z1, FIX_Minus_0_899976223);
      z2 = WrapMul(z2, FIX_Minus_2_562915447);
      z3 = WrapMul(z3, FIX_Minus_1_961570560);
      z4 = WrapMul(z4, FIX_Minus_0_390180644);
      z3 = WrapAdd(z3, z5);
      z4 = WrapAdd(z4, z5);
      tmp0 = WrapAdd(tmp0, z1, z3);
      tmp1 = WrapAdd(tmp1, z2, z4);
      tmp2 = WrapAdd(tmp2, z2, z3);
      tmp3 = WrapAdd(tmp3, z1, z4);

      v = WrapAdd(tmp10, tmp3);
      // The division truncates toward zero, so -2097151 still gives 0 and 128, and -2097152 is the
      // first value to give 127. Adding 128 cannot overflow, since the quotient lies within -1024
      // to 1024.
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      pSampleRow[0] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp10, tmp3);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      pSampleRow[7] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapAdd(tmp11, tmp2);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      pSampleRow[1] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp11, tmp2);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      pSampleRow[6] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapAdd(tmp12, tmp1);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      pSampleRow[2] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp12, tmp1);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      pSampleRow[5] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapAdd(tmp13, tmp0);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      pSampleRow[3] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp13, tmp0);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      pSampleRow[4] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    // Both pointers start at element 0 and finish one past their blocks, so they can move at the
    // bottom of the loop without the guard that scheme 10 needs for its column pointers.
    pWorkRow += 8;
    pSampleRow += 8;
  }
}

// As 11, with the statements of both passes reordered so that each rotation's sums
// follow it at once and the outputs are stored in sample order.
void InverseDCT_GMV_Pas_12_a(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                             TsdIntArray64& Wrksp) {
  // The reordering leaves the products and their truncation as they were, so this scheme gives the
  // same samples as 10 and 11. A change to the arithmetic in one of them breaks that match.
  int32_t tmp0, tmp1, tmp2, tmp3;
  int32_t tmp10, tmp11, tmp12, tmp13;
  int32_t z1, z2, z3, z4, z5;
  int32_t p, v;

  // Pass 1: columns into the workspace. pCoef points at the row-1 coefficient.
  const int16_t* pCoef = &Coef[8];
  const int32_t* pQuant = &Quant[8];
  int32_t* pWrk = &Wrksp[0];
  for (int Column = 0; Column < 8; ++Column) {
    // The shortcut sits outside the reordered part and must keep writing what the full path would
    // give for rows 1 to 7 of zero.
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
      const int32_t x0 = WrapMul(pQuant[-8], pCoef[-8]);
      const int32_t x1 = WrapMul(pQuant[0], pCoef[0]);
      const int32_t x2 = WrapMul(pQuant[8], pCoef[8]);
      const int32_t x3 = WrapMul(pQuant[16], pCoef[16]);
      const int32_t x4 = WrapMul(pQuant[24], pCoef[24]);
      const int32_t x5 = WrapMul(pQuant[32], pCoef[32]);
      const int32_t x6 = WrapMul(pQuant[40], pCoef[40]);
      const int32_t x7 = WrapMul(pQuant[48], pCoef[48]);

      // Even part.
      tmp0 = WrapAdd(x0, x4);
      // tmp1 is set early but first used after tmp3 is finished, so nothing in between may reuse
      // it.
      tmp1 = WrapSub(x0, x4);
      p = WrapMul(WrapAdd(x2, x6), FIX_0_541196100);
      z1 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(x2, FIX_0_765366865);
      tmp3 = WrapAdd(z1, (p < 0 ? p + 511 : p) >> 9);
      // tmp3 is used up here at once, and tmp2 is not needed until tmp11 and tmp12. The split
      // works because the two halves of the rotation share nothing but z1.
      tmp10 = WrapAdd(tmp0, tmp3);
      tmp13 = WrapSub(tmp0, tmp3);
      p = WrapMul(x6, FIX_Minus_1_847759065);
      tmp2 = WrapAdd(z1, (p < 0 ? p + 511 : p) >> 9);
      tmp11 = WrapAdd(tmp1, tmp2);
      tmp12 = WrapSub(tmp1, tmp2);

      // Odd part.
      z3 = WrapAdd(x7, x3);
      // z3 and z4 go first because all four odd outputs need one of them, and z5 needs both in
      // unscaled form.
      z4 = WrapAdd(x5, x1);
      p = WrapMul(WrapAdd(z3, z4), FIX_1_175875602);
      z5 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(z3, FIX_Minus_1_961570560);
      // Overwriting z3 is harmless now that z5 has been taken. From here on z3 means the scaled
      // sum with z5 included.
      z3 = WrapAdd(z5, (p < 0 ? p + 511 : p) >> 9);
      p = WrapMul(z4, FIX_Minus_0_390180644);
      z4 = WrapAdd(z5, (p < 0 ? p + 511 : p) >> 9);
      z1 = WrapAdd(x7, x1);
      p = WrapMul(z1, FIX_Minus_0_899976223);
      z1 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(x7, FIX_0_298631336);
      tmp0 = (p < 0 ? p + 511 : p) >> 9;
      // tmp0 is complete after this line, and tmp3 three lines later. Both take z1, so z1 has to
      // stay untouched until then.
      tmp0 = WrapAdd(tmp0, z1, z3);
      p = WrapMul(x1, FIX_1_501321110);
      tmp3 = (p < 0 ? p + 511 : p) >> 9;
      tmp3 = WrapAdd(tmp3, z1, z4);
      // z2 plays the part for x5 and x3 that z1 played for x7 and x1. It is added to tmp1 with z4
      // and to tmp2 with z3, which are still live from above.
      z2 = WrapAdd(x5, x3);
      p = WrapMul(z2, FIX_Minus_2_562915447);
      z2 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapMul(x5, FIX_2_053119869);
      tmp1 = (p < 0 ? p + 511 : p) >> 9;
      tmp1 = WrapAdd(tmp1, z2, z4);
      p = WrapMul(x3, FIX_3_072711026);
      tmp2 = (p < 0 ? p + 511 : p) >> 9;
      tmp2 = WrapAdd(tmp2, z2, z3);

      // Rows are stored from 0 to 7: the first four add the odd terms in the order tmp3 to tmp0,
      // and the last four subtract them in the reverse order, tmp0 to tmp3.
      pWrk[0] = WrapAdd(tmp10, tmp3);
      pWrk[8] = WrapAdd(tmp11, tmp2);
      pWrk[16] = WrapAdd(tmp12, tmp1);
      pWrk[24] = WrapAdd(tmp13, tmp0);
      pWrk[32] = WrapSub(tmp13, tmp0);
      pWrk[40] = WrapSub(tmp12, tmp1);
      pWrk[48] = WrapSub(tmp11, tmp2);
      pWrk[56] = WrapSub(tmp10, tmp3);
    }
    ++pCoef;
    ++pQuant;
    ++pWrk;
  }

  // Pass 2: workspace rows into samples.
  int32_t* pWorkRow = &Wrksp[0];
  uint8_t* pSampleRow = &Sample[0];
  for (int Row = 0; Row < 8; ++Row) {
    // A row goes through the full path as soon as one of columns 1 to 7 is nonzero, even if that
    // value is too small to change a sample.
    if (pWorkRow[1] == 0 && pWorkRow[2] == 0 && pWorkRow[3] == 0 && pWorkRow[4] == 0 &&
        pWorkRow[5] == 0 && pWorkRow[6] == 0 && pWorkRow[7] == 0) {
      v = pWorkRow[0];
      // The shortcut shifts by 12 because nothing has been scaled up by 9. 12288 gives 3 + 128 =
      // 131 for all eight samples.
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      const uint8_t dcs = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      pSampleRow[0] = dcs;
      pSampleRow[1] = dcs;
      pSampleRow[2] = dcs;
      pSampleRow[3] = dcs;
      pSampleRow[4] = dcs;
      pSampleRow[5] = dcs;
      pSampleRow[6] = dcs;
      pSampleRow[7] = dcs;
    } else {
      // Even part.
      tmp0 = WrapShl(WrapAdd(pWorkRow[0], pWorkRow[4]), 9);
      // The shift brings these two terms to the scale of the undivided products below. Without it,
      // columns 0 and 4 would count for 1/512 of their proper weight.
      tmp1 = WrapShl(WrapSub(pWorkRow[0], pWorkRow[4]), 9);
      z1 = WrapMul(WrapAdd(pWorkRow[2], pWorkRow[6]), FIX_0_541196100);
      tmp3 = WrapAdd(z1, WrapMul(pWorkRow[2], FIX_0_765366865));
      tmp10 = WrapAdd(tmp0, tmp3);
      tmp13 = WrapSub(tmp0, tmp3);
      // z1 must survive from its calculation to this line, since tmp2 is its second use. After
      // that the odd half is free to reuse the name.
      tmp2 = WrapAdd(z1, WrapMul(pWorkRow[6], FIX_Minus_1_847759065));
      tmp11 = WrapAdd(tmp1, tmp2);
      tmp12 = WrapSub(tmp1, tmp2);

      // Odd part.
      z3 = WrapAdd(pWorkRow[7], pWorkRow[3]);
      // Inputs are read straight from the row instead of being copied to tmp0 to tmp3, so each
      // pair sum can be formed just before it is needed.
      z4 = WrapAdd(pWorkRow[5], pWorkRow[1]);
      z5 = WrapMul(WrapAdd(z3, z4), FIX_1_175875602);
      // z3 appears on both sides: the old value is multiplied, then replaced. z5 above has already
      // used that old value, which fixes the order of these three lines.
      z3 = WrapAdd(z5, WrapMul(z3, FIX_Minus_1_961570560));
      z4 = WrapAdd(z5, WrapMul(z4, FIX_Minus_0_390180644));
      z1 = WrapAdd(pWorkRow[7], pWorkRow[1]);
      z1 = WrapMul(z1, FIX_Minus_0_899976223);
      tmp0 = WrapMul(pWorkRow[7], FIX_0_298631336);
      // Three undivided products are added at the same scale. The single truncation is left to the
      // division by 2^21 below.
      tmp0 = WrapAdd(tmp0, z1, z3);
      tmp3 = WrapMul(pWorkRow[1], FIX_1_501321110);
      tmp3 = WrapAdd(tmp3, z1, z4);
      z2 = WrapAdd(pWorkRow[5], pWorkRow[3]);
      z2 = WrapMul(z2, FIX_Minus_2_562915447);
      tmp1 = WrapMul(pWorkRow[5], FIX_2_053119869);
      tmp1 = WrapAdd(tmp1, z2, z4);
      tmp2 = WrapMul(pWorkRow[3], FIX_3_072711026);
      tmp2 = WrapAdd(tmp2, z2, z3);

      v = WrapAdd(tmp10, tmp3);
      // Dividing once here avoids the small losses of truncating each product, at the price of
      // range: intermediate sums carry 9 more bits than in the column pass and must still fit in
      // 32.
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      pSampleRow[0] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapAdd(tmp11, tmp2);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      pSampleRow[1] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapAdd(tmp12, tmp1);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      pSampleRow[2] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapAdd(tmp13, tmp0);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      pSampleRow[3] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      // From here the odd terms are subtracted. Sample 4 mirrors sample 3, so it uses the same
      // tmp13 and tmp0; the pairs then run back to tmp10 and tmp3 for sample 7.
      v = WrapSub(tmp13, tmp0);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      pSampleRow[4] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp12, tmp1);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      pSampleRow[5] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp11, tmp2);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      pSampleRow[6] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp10, tmp3);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      // The clamp covers both ends. A quotient of 150 gives 278 and is stored as 255, and one of
      // -150 gives -22 and is stored as 0.
      pSampleRow[7] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    // The two row pointers must move together, whichever branch the row took, or later rows would
    // land in the wrong place.
    pWorkRow += 8;
    pSampleRow += 8;
  }
}

}  // namespace trelvik
