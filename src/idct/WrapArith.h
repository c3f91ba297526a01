#pragma once
// Two's-complement wrap-around for the kernels' 32-bit arithmetic. The kernels are defined to
// wrap silently on overflow; doing the arithmetic on uint32_t keeps that free of undefined
// behaviour, and the compiler still emits a plain add, subtract, multiply or shift.

#include <cstdint>

namespace trelvik {

constexpr int32_t WrapAdd(int32_t A, int32_t B) {
  return static_cast<int32_t>(static_cast<uint32_t>(A) + static_cast<uint32_t>(B));
}

constexpr int32_t WrapAdd(int32_t A, int32_t B, int32_t C) {
  return static_cast<int32_t>(static_cast<uint32_t>(A) + static_cast<uint32_t>(B) +
                              static_cast<uint32_t>(C));
}

constexpr int32_t WrapSub(int32_t A, int32_t B) {
  return static_cast<int32_t>(static_cast<uint32_t>(A) - static_cast<uint32_t>(B));
}

// Low 32 bits of the product.
constexpr int32_t WrapMul(int32_t A, int32_t B) {
  return static_cast<int32_t>(static_cast<uint32_t>(A) * static_cast<uint32_t>(B));
}

// A times 2^Bits, low 32 bits.
constexpr int32_t WrapShl(int32_t A, int Bits) {
  return static_cast<int32_t>(static_cast<uint32_t>(A) << Bits);
}

}  // namespace trelvik
