#include "accuracy/DoubleDCT.h"

#include <cmath>
#include <numbers>

namespace trelvik {
namespace {

// Basis[u][x] = a(u) cos((2x + 1) u pi / 16), a(0) = sqrt(1/8), a(u) = sqrt(2/8): the rows
// of the orthonormal 1-D DCT matrix.
struct TBasis {
  double m[8][8];
  TBasis() {
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x)
        m[u][x] =
            (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * std::numbers::pi / 16);
  }
};

const TBasis& Basis() {
  static const TBasis b;
  return b;
}

}  // namespace

TDoubleBlock ForwardDCTDouble(const TDoubleBlock& Pixels) {
  const auto& c = Basis().m;
  TDoubleBlock Columns{};  // Columns[8v + x] = sum over y of c[v][y] Pixels[8y + x]
  for (int v = 0; v < 8; ++v)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int y = 0; y < 8; ++y) s += c[v][y] * Pixels[static_cast<size_t>(8 * y + x)];
      Columns[static_cast<size_t>(8 * v + x)] = s;
    }
  TDoubleBlock Result{};
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int x = 0; x < 8; ++x) s += Columns[static_cast<size_t>(8 * v + x)] * c[u][x];
      Result[static_cast<size_t>(8 * v + u)] = s;
    }
  return Result;
}

TDoubleBlock InverseDCTDouble(const TDoubleBlock& Coefficients) {
  const auto& c = Basis().m;
  TDoubleBlock Columns{};  // Columns[8y + u] = sum over v of c[v][y] Coefficients[8v + u]
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int v = 0; v < 8; ++v) s += c[v][y] * Coefficients[static_cast<size_t>(8 * v + u)];
      Columns[static_cast<size_t>(8 * y + u)] = s;
    }
  TDoubleBlock Result{};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int u = 0; u < 8; ++u) s += Columns[static_cast<size_t>(8 * y + u)] * c[u][x];
      Result[static_cast<size_t>(8 * y + x)] = s;
    }
  return Result;
}

// Many results are exact halves in exact arithmetic (coefficients (0,0), (0,4), (4,0), (4,4)
// of integer pixels are multiples of 1/8), and the transforms' own error, near 1e-13, must not
// decide them; a margin of 1e-9 is far above that error and far below any real distance from a
// half.
double RoundHalfUp(double x) {
  return std::floor(x + 0.5 + 1e-9);
}

}  // namespace trelvik
