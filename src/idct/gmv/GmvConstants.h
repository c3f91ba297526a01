#pragma once
// The GMV module's own read-only copies of the multipliers (value times 512), the five used
// only negated stored negated. Included by the module's sources only.

#include <cstdint>

namespace trelvik::gmv {

inline const int32_t FIX_0_298631336 = 153;
inline const int32_t FIX_0_541196100 = 277;
inline const int32_t FIX_0_765366865 = 392;
inline const int32_t FIX_1_175875602 = 602;
inline const int32_t FIX_1_501321110 = 769;
inline const int32_t FIX_2_053119869 = 1051;
inline const int32_t FIX_3_072711026 = 1573;

inline const int32_t FIX_Minus_0_899976223 = -461;
inline const int32_t FIX_Minus_2_562915447 = -1312;
inline const int32_t FIX_Minus_1_961570560 = -1004;
inline const int32_t FIX_Minus_0_390180644 = -200;
inline const int32_t FIX_Minus_1_847759065 = -946;

}  // namespace trelvik::gmv
