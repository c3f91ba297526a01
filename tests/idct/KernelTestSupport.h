#pragma once
// What the kernel tests share: the built-in kernels, as the registry takes them from their
// modules, with the fixed-point scheme each follows, and a set of blocks to call a kernel on.

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "idct/IDCTTypes.h"
#include "registry/FunctionRegistry.h"

namespace trelvik::testing {

// 'R' reference, 'A' per-product division, 'B' second pass divided once, 'C' both passes
// divided per sum.
struct TKernelUnderTest {
  std::string Name;
  TIDCTFunction Function;
  char Scheme;
};

inline void PrintTo(const TKernelUnderTest& Kernel, std::ostream* Out) {
  *Out << Kernel.Name;
}

inline char SchemeOf(const std::string& Name) {
  if (Name == "InverseDCT_Ref_Pas_1_a") return 'R';
  if (Name == "InverseDCT_PQ_Pas_2_a" || Name == "InverseDCT_GMV_Pas_6_a" ||
      Name == "InverseDCT_GMV_Pas_7_a")
    return 'A';
  if (Name == "InverseDCT_KW_Pas_1_a") return 'C';
  return 'B';
}

inline std::vector<TKernelUnderTest> AllKernels() {
  std::vector<TKernelUnderTest> Kernels;
  for (const auto List : BuiltInKernelModules())
    for (const TKernelExport& K : List) Kernels.push_back({K.Name, K.Function, SchemeOf(K.Name)});
  return Kernels;
}

// Every kernel but the reference.
inline std::vector<TKernelUnderTest> Candidates() {
  auto Kernels = AllKernels();
  std::erase_if(Kernels, [](const TKernelUnderTest& K) { return K.Scheme == 'R'; });
  return Kernels;
}

struct TBlocks {
  TsdCoefBlock Coef{};
  TsdIntArray64 Quant{};
  TsdSampleBlock Sample{};
  TsdIntArray64 Wrksp{};

  void Run(TIDCTFunction Kernel) { Kernel(Coef, Quant, Sample, Wrksp); }
  void FillQuant(int32_t Value) {
    for (int32_t& q : Quant) q = Value;
  }
};

inline bool SameSamples(const TsdSampleBlock& A, const TsdSampleBlock& B) {
  return std::memcmp(A, B, sizeof(TsdSampleBlock)) == 0;
}

inline int MaxSampleDiff(const TsdSampleBlock& A, const TsdSampleBlock& B) {
  int Max = 0;
  for (int i = 0; i < 64; ++i) {
    const int d = A[i] > B[i] ? A[i] - B[i] : B[i] - A[i];
    if (d > Max) Max = d;
  }
  return Max;
}

}  // namespace trelvik::testing
