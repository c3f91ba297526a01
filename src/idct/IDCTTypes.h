#pragma once
// The calling contract every IDCT kernel shares: block types and the kernel procedure type.

#include <cstdint>

namespace trelvik {

using TsdCoefBlock = int16_t[64];    // quantised DCT coefficients, natural row-major order
using TsdIntArray64 = int32_t[64];   // quantisation table (step x 512) or a kernel's workspace
using TsdSampleBlock = uint8_t[64];  // output samples, row-major
using PsdCoefBlock = int16_t*;
using PsdSampleBlock = uint8_t*;

// Coef and Quant are read only; all 64 samples are written; Wrksp is the caller's scratch.
using TIDCTFunction = void (*)(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                               TsdIntArray64& Wrksp);

// Scale of every multiplier constant and of the quantisation pre-multiply (2^9).
constexpr int32_t cIAccConstScale = 512;

// A kernel as its module exports it; the start-up registers these in module order.
struct TKernelExport {
  const char* Name;
  TIDCTFunction Function;
};

}  // namespace trelvik
