/*
 * Turns one 8x8 block of coefficients into 8-bit samples with an inverse DCT done as two
 * one-dimensional passes. The first pass multiplies each coefficient by its Quant entry and writes
 * transformed columns to Wrksp; the second reads Wrksp row by row and writes clamped samples. The
 * first pass fills all 64 workspace entries, so their earlier content does not matter, but no row
 * can be read before the last column is done. KwKernels hands out the kernel with the name under
 * which it is registered.
 */
#include "idct/kw/KwKernels.h"

#include "idct/KernelModules.h"
#include "idct/WrapArith.h"

namespace trelvik {

namespace {

// The module's own read-only copies of the multipliers (value times 512).
const int32_t FIX_0_298631336 = 153;
const int32_t FIX_0_541196100 = 277;
const int32_t FIX_0_765366865 = 392;
const int32_t FIX_1_175875602 = 602;
const int32_t FIX_1_501321110 = 769;
const int32_t FIX_2_053119869 = 1051;
const int32_t FIX_3_072711026 = 1573;

// The sign sits in the constant, so these products are added, not subtracted. Values are rounded
// to nearest: 0.899976223 x 512 = 460.79 gives -461.
const int32_t FIX_Minus_0_899976223 = -461;
const int32_t FIX_Minus_2_562915447 = -1312;
const int32_t FIX_Minus_1_961570560 = -1004;
const int32_t FIX_Minus_0_390180644 = -200;
const int32_t FIX_Minus_1_847759065 = -946;

}  // namespace

// Scheme C: the first pass divides each sum once instead of each product; the second
// pass keeps its products at scale 512 and divides once per sample.
void InverseDCT_KW_Pas_1_a(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                           TsdIntArray64& Wrksp) {
  int32_t tmp0, tmp1, tmp2, tmp3;
  int32_t tmp10, tmp11, tmp12, tmp13;
  int32_t z1, z2, z3, z4, z5;
  int32_t p, v;

  // Pass 1: columns into the workspace. pCoef points at the row-1 coefficient.
  const int16_t* pCoef = &Coef[8];
  // Starts at row 1 like pCoef, so index -8 is row 0 and index 48 is row 7 in both.
  const int32_t* pQuant = &Quant[8];
  int32_t* pWrk = &Wrksp[0];
  for (int Column = 0; Column < 8; ++Column) {
    // With rows 1 to 7 zero, every product below would be zero and all eight outputs would equal
    // the row-0 term, so the shortcut gives the same column as the long path.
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

      // Even part: products kept at scale 512 inside each sum, one division per sum.
      z1 = WrapMul(WrapAdd(x2, x6), FIX_0_541196100);
      // p / 512 must truncate toward zero, but a bare shift rounds down, so negative sums first
      // get 511 added: -513 becomes -2 and shifts to -1, where the bare shift would give -2.
      p = WrapAdd(z1, WrapMul(x6, FIX_Minus_1_847759065));
      tmp2 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapAdd(z1, WrapMul(x2, FIX_0_765366865));
      tmp3 = (p < 0 ? p + 511 : p) >> 9;
      // x0 and x4 are not scaled by 512, which fits tmp2 and tmp3 only because those have already
      // been divided.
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
      // The four sums need the unscaled inputs, so they come before tmp0 to tmp3 are multiplied in
      // place.
      z1 = WrapAdd(tmp0, tmp3);
      z2 = WrapAdd(tmp1, tmp2);
      z3 = WrapAdd(tmp0, tmp2);
      z4 = WrapAdd(tmp1, tmp3);
      // Shared by z3 and z4, and taken from their plain sums, so it must precede their own
      // multiplications.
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
      p = WrapAdd(tmp0, z1, z3);
      tmp0 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapAdd(tmp1, z2, z4);
      tmp1 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapAdd(tmp2, z2, z3);
      tmp2 = (p < 0 ? p + 511 : p) >> 9;
      p = WrapAdd(tmp3, z1, z4);
      tmp3 = (p < 0 ? p + 511 : p) >> 9;

      // Row k and row 7-k are the sum and difference of the same even and odd terms, hence the
      // index pairs 0/56, 8/48, 16/40 and 24/32.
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
  int32_t* wrow = &Wrksp[0];
  PsdSampleBlock srow = &Sample[0];
  for (int Row = 0; Row < 8; ++Row) {
    // Skips the arithmetic for a flat row. Dividing by 4096 here matches the long path, which
    // scales wrow[0] by 512 and divides by 2097152 = 512 x 4096, as long as that scaling stays
    // within 32 bits.
    if (wrow[1] == 0 && wrow[2] == 0 && wrow[3] == 0 && wrow[4] == 0 && wrow[5] == 0 &&
        wrow[6] == 0 && wrow[7] == 0) {
      v = wrow[0];
      // Adding 4095 to negatives makes the division truncate toward zero. If only the row-0,
      // column-0 product is nonzero, say 40960, each row arrives here with 40960, giving 10 + 128
      // = 138 for all 64 samples.
      v = ((v < 0 ? v + 4095 : v) >> 12) + 128;
      const uint8_t dcs = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      srow[0] = dcs;
      srow[1] = dcs;
      srow[2] = dcs;
      srow[3] = dcs;
      srow[4] = dcs;
      srow[5] = dcs;
      srow[6] = dcs;
      srow[7] = dcs;
    } else {
      // Even part.
      z1 = WrapMul(WrapAdd(wrow[2], wrow[6]), FIX_0_541196100);
      tmp2 = WrapAdd(z1, WrapMul(wrow[6], FIX_Minus_1_847759065));
      tmp3 = WrapAdd(z1, WrapMul(wrow[2], FIX_0_765366865));
      // Brings the unmultiplied terms up to scale 512, since tmp2 and tmp3 are not divided in this
      // pass.
      tmp0 = WrapShl(WrapAdd(wrow[0], wrow[4]), 9);
      tmp1 = WrapShl(WrapSub(wrow[0], wrow[4]), 9);
      tmp10 = WrapAdd(tmp0, tmp3);
      tmp13 = WrapSub(tmp0, tmp3);
      tmp11 = WrapAdd(tmp1, tmp2);
      tmp12 = WrapSub(tmp1, tmp2);

      // Odd part.
      tmp0 = wrow[7];
      tmp1 = wrow[5];
      tmp2 = wrow[3];
      tmp3 = wrow[1];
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
      z3 = WrapAdd(z3, z5);
      z4 = WrapAdd(z4, z5);
      tmp0 = WrapAdd(tmp0, z1, z3);
      tmp1 = WrapAdd(tmp1, z2, z4);
      tmp2 = WrapAdd(tmp2, z2, z3);
      tmp3 = WrapAdd(tmp3, z1, z4);

      // The 21-bit shift removes the 9 bits of the multipliers and the same 12 bits as the
      // flat-row path. Truncation needs 2097151 added to negatives: -2097153 gives -1, so the
      // sample is 127. Clamping follows the offset of 128, as the cast to uint8_t would otherwise
      // wrap 256 to 0.
      v = WrapAdd(tmp10, tmp3);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      srow[0] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp10, tmp3);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      srow[7] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapAdd(tmp11, tmp2);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      srow[1] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp11, tmp2);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      srow[6] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapAdd(tmp12, tmp1);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      srow[2] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp12, tmp1);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      srow[5] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapAdd(tmp13, tmp0);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      srow[3] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      v = WrapSub(tmp13, tmp0);
      v = ((v < 0 ? v + 2097151 : v) >> 21) + 128;
      srow[4] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    wrow += 8;
    srow += 8;
  }
}

std::span<const TKernelExport> KwKernels() {
  // Static storage keeps the returned span valid after the call. The name must keep its
  // underscores, because the registry reads author KW, type Pas and number 1 out of it.
  static constexpr TKernelExport Kernels[] = {
      {"InverseDCT_KW_Pas_1_a", InverseDCT_KW_Pas_1_a},
  };
  return Kernels;
}

}  // namespace trelvik
