#pragma once
// The reference IDCT: the accurate integer IDCT with multipliers at scale 512, each product
// descaled at once with 64-bit precision. Every candidate is judged against its samples.

#include <cstdint>

#include "idct/IDCTTypes.h"

namespace trelvik {

// The multipliers, real value times cIAccConstScale, rounded.
constexpr int32_t FIX_0_298631336 = 153;
constexpr int32_t FIX_0_390180644 = 200;
constexpr int32_t FIX_0_541196100 = 277;
constexpr int32_t FIX_0_765366865 = 392;
constexpr int32_t FIX_0_899976223 = 461;
constexpr int32_t FIX_1_175875602 = 602;
constexpr int32_t FIX_1_501321110 = 769;
constexpr int32_t FIX_1_847759065 = 946;
constexpr int32_t FIX_1_961570560 = 1004;
constexpr int32_t FIX_2_053119869 = 1051;
constexpr int32_t FIX_2_562915447 = 1312;
constexpr int32_t FIX_3_072711026 = 1573;

// A x B formed at 64 bits, divided by 512 truncating toward zero; the low 32 bits.
int32_t MultiplyRef(int32_t A, int32_t B);

// A value at scale 4096 (8 from the transform, 512 fixed point) to a sample: divide truncating
// toward zero, level-shift by 128, clamp to 0..255.
int32_t RangeLimit(int32_t A);

void InverseDCT_Ref_Pas_1_a(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                            TsdIntArray64& Wrksp);

}  // namespace trelvik
