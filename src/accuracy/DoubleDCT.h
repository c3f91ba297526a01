#pragma once
// The orthonormal 8x8 DCT and inverse DCT in double precision: separable matrix products, the
// yardstick the accuracy statistics hold a kernel against.

#include <array>

namespace trelvik {

// Row-major like the kernels' blocks: element 8 * v + u is vertical frequency v, horizontal
// frequency u (for pixels: line y, column x). The DC coefficient is 8 times the mean pixel.
using TDoubleBlock = std::array<double, 64>;

TDoubleBlock ForwardDCTDouble(const TDoubleBlock& Pixels);
TDoubleBlock InverseDCTDouble(const TDoubleBlock& Coefficients);

// The nearest integer, halves rounded up (floor(x + 0.5)); a value within 1e-9 of a half counts
// as that half.
double RoundHalfUp(double x);

}  // namespace trelvik
