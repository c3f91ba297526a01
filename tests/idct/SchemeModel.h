#pragma once
// A plain model of the four fixed-point schemes, written apart from the kernels: 64-bit
// arithmetic reduced to 32 bits after every step, divisions by C++'s truncating '/'.

#include <array>
#include <cstdint>

#include "idct/IDCTTypes.h"

namespace trelvik::testing {

using TRow = std::array<int32_t, 8>;

inline int32_t Low32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}
inline int32_t DivPow2(int32_t v, int Bits) {
  return Low32(int64_t{v} / (int64_t{1} << Bits));
}

// How a 1-D transform treats a product of a value and a constant.
enum class TProducts {
  Exact64,    // product at 64 bits, divided by 512 at once (the reference)
  Divided32,  // product at 32 bits, divided by 512 at once (scheme A, and pass 1 of B)
  Plain32,    // product at 32 bits kept at scale 512; the even inputs shifted by 9 (B pass 2)
  PerSum32    // product at 32 bits, each sum of step 12 and of the rotation divided once (C)
};

inline TRow ModelTransform(const TRow& x, TProducts Mode) {
  auto Mul = [Mode](int32_t v, int32_t k) {
    switch (Mode) {
      case TProducts::Exact64:
        return Low32(int64_t{v} * k / 512);
      case TProducts::Divided32:
        return DivPow2(Low32(int64_t{v} * k), 9);
      default:
        return Low32(int64_t{v} * k);
    }
  };
  auto Add = [](int32_t a, int32_t b) { return Low32(int64_t{a} + b); };
  auto Sub = [](int32_t a, int32_t b) { return Low32(int64_t{a} - b); };
  const bool PerSum = Mode == TProducts::PerSum32;
  auto SumDiv = [PerSum](int32_t v) { return PerSum ? DivPow2(v, 9) : v; };

  const int32_t z1e = Mul(Add(x[2], x[6]), 277);
  const int32_t t2e = SumDiv(Add(z1e, Mul(x[6], -946)));
  const int32_t t3e = SumDiv(Add(z1e, Mul(x[2], 392)));
  int32_t t0e = Add(x[0], x[4]);
  int32_t t1e = Sub(x[0], x[4]);
  if (Mode == TProducts::Plain32) {
    t0e = Low32(int64_t{t0e} * 512);
    t1e = Low32(int64_t{t1e} * 512);
  }
  const int32_t t10 = Add(t0e, t3e), t13 = Sub(t0e, t3e);
  const int32_t t11 = Add(t1e, t2e), t12 = Sub(t1e, t2e);

  const int32_t z5 = Mul(Add(Add(x[7], x[3]), Add(x[5], x[1])), 602);
  const int32_t z1 = Mul(Add(x[7], x[1]), -461);
  const int32_t z2 = Mul(Add(x[5], x[3]), -1312);
  const int32_t z3 = Add(Mul(Add(x[7], x[3]), -1004), z5);
  const int32_t z4 = Add(Mul(Add(x[5], x[1]), -200), z5);
  const int32_t t0 = SumDiv(Add(Add(Mul(x[7], 153), z1), z3));
  const int32_t t1 = SumDiv(Add(Add(Mul(x[5], 1051), z2), z4));
  const int32_t t2 = SumDiv(Add(Add(Mul(x[3], 1573), z2), z3));
  const int32_t t3 = SumDiv(Add(Add(Mul(x[1], 769), z1), z4));
  return {Add(t10, t3), Add(t11, t2), Add(t12, t1), Add(t13, t0),
          Sub(t13, t0), Sub(t12, t1), Sub(t11, t2), Sub(t10, t3)};
}

inline uint8_t ModelSample(int32_t v, int Bits) {
  const int32_t s = DivPow2(v, Bits) + 128;
  return static_cast<uint8_t>(s < 0 ? 0 : (s > 255 ? 255 : s));
}

// The whole kernel of a scheme ('R', 'A', 'B' or 'C'): samples and the workspace it leaves.
inline void ModelKernel(char Scheme, const TsdCoefBlock& Coef, const TsdIntArray64& Quant,
                        TsdSampleBlock& Sample, TsdIntArray64& Wrksp) {
  const TProducts Pass1 = Scheme == 'R'   ? TProducts::Exact64
                          : Scheme == 'C' ? TProducts::PerSum32
                                          : TProducts::Divided32;
  const TProducts Pass2 = Scheme == 'R'   ? TProducts::Exact64
                          : Scheme == 'A' ? TProducts::Divided32
                                          : TProducts::Plain32;
  const int OutBits = Pass2 == TProducts::Plain32 ? 21 : 12;
  for (int c = 0; c < 8; ++c) {
    TRow x;
    bool AcZero = true;
    for (int r = 0; r < 8; ++r) {
      x[static_cast<size_t>(r)] = Low32(int64_t{Quant[8 * r + c]} * Coef[8 * r + c]);
      if (r > 0 && Coef[8 * r + c] != 0) AcZero = false;
    }
    const TRow y =
        AcZero ? TRow{x[0], x[0], x[0], x[0], x[0], x[0], x[0], x[0]} : ModelTransform(x, Pass1);
    for (int r = 0; r < 8; ++r) Wrksp[8 * r + c] = y[static_cast<size_t>(r)];
  }
  for (int r = 0; r < 8; ++r) {
    TRow w;
    bool AcZero = true;
    for (int k = 0; k < 8; ++k) {
      w[static_cast<size_t>(k)] = Wrksp[8 * r + k];
      if (k > 0 && w[static_cast<size_t>(k)] != 0) AcZero = false;
    }
    if (AcZero) {
      for (int k = 0; k < 8; ++k) Sample[8 * r + k] = ModelSample(w[0], 12);
      continue;
    }
    const TRow y = ModelTransform(w, Pass2);
    for (int k = 0; k < 8; ++k) Sample[8 * r + k] = ModelSample(y[static_cast<size_t>(k)], OutBits);
  }
}

}  // namespace trelvik::testing
