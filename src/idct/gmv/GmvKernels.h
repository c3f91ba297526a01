#pragma once
// The GMV candidates 6 to 12: in-line 32-bit arithmetic, each a step on from the one before in
// how the blocks are walked or where the second pass divides.

#include "idct/IDCTTypes.h"

namespace trelvik {

void InverseDCT_GMV_Pas_6_a(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                            TsdIntArray64& Wrksp);
void InverseDCT_GMV_Pas_7_a(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                            TsdIntArray64& Wrksp);
void InverseDCT_GMV_Pas_8_a(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                            TsdIntArray64& Wrksp);
void InverseDCT_GMV_Pas_9_a(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                            TsdIntArray64& Wrksp);
void InverseDCT_GMV_Pas_10_a(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                             TsdIntArray64& Wrksp);
void InverseDCT_GMV_Pas_11_a(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                             TsdIntArray64& Wrksp);
void InverseDCT_GMV_Pas_12_a(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                             TsdIntArray64& Wrksp);

}  // namespace trelvik
