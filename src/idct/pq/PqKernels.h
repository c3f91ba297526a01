#pragma once
// The PQ candidate: the reference's code line for line, with 32-bit products.

#include <cstdint>

#include "idct/IDCTTypes.h"

namespace trelvik {

void InverseDCT_PQ_Pas_2_a(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                           TsdIntArray64& Wrksp);

// The module's own helpers, kept apart from the reference's.
namespace pq {

// Low 32 bits of A x B, divided by 512 truncating toward zero.
int32_t Multiply(int32_t A, int32_t B);

// A divided by 4096 truncating toward zero, plus 128, clamped to 0..255.
int32_t RangeLimit(int32_t A);

}  // namespace pq

}  // namespace trelvik
