#pragma once
// The KW candidate: in-line 32-bit arithmetic, one division per sum in both passes.

#include "idct/IDCTTypes.h"

namespace trelvik {

void InverseDCT_KW_Pas_1_a(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                           TsdIntArray64& Wrksp);

}  // namespace trelvik
