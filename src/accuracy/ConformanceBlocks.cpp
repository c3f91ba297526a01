/*
 * Makes reproducible inputs for checking an inverse DCT kernel. A block's index alone selects its
 * pixel pattern and its quantisation table; the pixels are then level-shifted, put through the
 * double-precision forward DCT and divided by the table's steps. The generator holds just a seed
 * and a table list, and its const methods build a fresh random stream per call, so blocks can be
 * asked for in any order. Within a pattern or table function the sequence of random draws is part
 * of the result: adding, dropping or reordering one changes the blocks, which calls for a new
 * CONFORMANCEGENERATORVERSION.
 */
#include "accuracy/ConformanceBlocks.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "accuracy/DoubleDCT.h"

namespace trelvik {
namespace {

// The JPEG standard's example tables (annex K.1), natural order.
constexpr std::array<int, 64> LuminanceBase = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> ChrominanceBase = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// splitmix64: a block's stream depends on the seed and its index alone, so any block can be
// made without the ones before it.
class TBlockRandom {
 public:
  // Index + 1 keeps the second product non-zero for index 0. Its multiplier is odd, so under one
  // seed two different indexes cannot start from the same state.
  TBlockRandom(uint64_t Seed, uint64_t Index)
      : FState(Seed * 0x9E3779B97F4A7C15ull ^ (uint64_t{Index} + 1) * 0xD1B54A32D192ED03ull) {}
  uint64_t Next() {
    uint64_t Z = (FState += 0x9E3779B97F4A7C15ull);
    Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
    Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
    return Z ^ (Z >> 31);
  }
  // Low..High, both inclusive.
  int Int(int Low, int High) {
    // High must not be below Low, or the modulus is no longer the size of the range. Int(-48, 48)
    // has 97 outcomes: remainder 0 gives -48 and 96 gives 48.
    return Low + static_cast<int>(Next() % static_cast<uint64_t>(High - Low + 1));
  }
  // The top 53 bits fill a double's significand exactly, so the result is at least 0 and stays
  // below 1.
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  bool OneIn(int N) { return Next() % static_cast<uint64_t>(N) == 0; }

 private:
  uint64_t FState;
};

using TPixels = std::array<uint8_t, 64>;

// Clamps before narrowing, because a rounded 256 would otherwise wrap to 0. The bounds are long to
// match what lround returns, as std::clamp needs one common type.
uint8_t Clip(double Value) {
  return static_cast<uint8_t>(std::clamp(std::lround(Value), 0l, 255l));
}

// The basis function of coefficient Position as pixel values: the inverse DCT of a unit
// coefficient there.
TDoubleBlock BasisFunction(int Position) {
  TDoubleBlock Unit{};
  Unit[static_cast<size_t>(Position)] = 1;
  return InverseDCTDouble(Unit);
}

TPixels Noise(TBlockRandom& R) {
  TPixels P;
  for (uint8_t& V : P) V = static_cast<uint8_t>(R.Int(0, 255));
  return P;
}

TPixels Texture(TBlockRandom& R) {
  const int Level = R.Int(0, 255), Amplitude = R.Int(1, 48);
  TPixels P;
  for (uint8_t& V : P) V = Clip(Level + R.Int(-Amplitude, Amplitude));
  return P;
}

TPixels Saturated(TBlockRandom& R) {
  TPixels P;
  for (uint8_t& V : P) V = R.OneIn(2) ? 255 : 0;
  return P;
}

TPixels BasisSign(TBlockRandom& R) {
  // Position 0 is left out: its basis function is constant, so its signs would give a flat block.
  TDoubleBlock Sum = BasisFunction(R.Int(1, 63));
  if (R.OneIn(4)) {
    const TDoubleBlock Second = BasisFunction(R.Int(1, 63));
    for (size_t I = 0; I < 64; ++I) Sum[I] += Second[I];
  }
  const bool Negative = R.OneIn(2);
  TPixels P;
  // A sum of exactly 0 falls on the non-positive side; Negative swaps black and white for the
  // whole block.
  for (size_t I = 0; I < 64; ++I) P[I] = ((Sum[I] > 0) != Negative) ? 255 : 0;
  return P;
}

TPixels Stripes(TBlockRandom& R) {
  const int Width = R.Int(1, 4), Phase = R.Int(0, 7), Direction = R.Int(0, 4);
  const bool Swap = R.OneIn(2);
  TPixels P;
  for (int Y = 0; Y < 8; ++Y)
    for (int X = 0; X < 8; ++X) {
      // The + 7 moves X - Y from -7..7 to 0..14. A negative odd value has remainder -1 in C++, so
      // the test for 1 below would miss it.
      const int Along = Direction == 0   ? X
                        : Direction == 1 ? Y
                        : Direction == 2 ? X + Y
                        : Direction == 3 ? X - Y + 7
                                         : X / Width + Y / Width;  // checkers
      // Checkers are already divided by Width and ignore Phase, though it is still drawn. For
      // stripes with Width 2 and Phase 1, Along 0..7 gives 0, 1, 1, 2, 2, 3, 3, 4, so the odd
      // ones, 1, 2, 5 and 6, are on.
      const bool On = (Direction == 4 ? Along : (Along + Phase) / Width) % 2 == 1;
      P[static_cast<size_t>(8 * Y + X)] = (On != Swap) ? 255 : 0;
    }
  return P;
}

TPixels Basis(TBlockRandom& R) {
  const TDoubleBlock B = BasisFunction(R.Int(1, 63));
  const double Peak = *std::max_element(
      B.begin(), B.end(), [](double A, double C) { return std::abs(A) < std::abs(C); });
  const double Level = R.OneIn(2) ? 128 : R.Int(0, 255);
  // Dividing by the peak makes the drawn number the largest deviation in pixel levels, whatever
  // the frequency. Peak keeps its sign, hence the abs. A draw of 255 around level 128 reaches 383
  // at the peak and is clipped; a draw of 0 leaves the block flat.
  const double Amplitude = R.Int(-255, 255) / std::abs(Peak);
  TPixels P;
  for (size_t I = 0; I < 64; ++I) P[I] = Clip(Level + Amplitude * B[I]);
  return P;
}

int Level(TBlockRandom& R) {
  // Black and white half the time: the extremes are where a transform's range runs out.
  return R.OneIn(2) ? (R.OneIn(2) ? 0 : 255) : R.Int(0, 255);
}

TPixels Edge(TBlockRandom& R) {
  const double Angle = R.Unit() * 2 * std::numbers::pi;
  // Signed distance of the edge from the block's centre (3.5, 3.5), from -4 to just under 4. At
  // angle 0 the pixels reach only 3.5 from the centre, so an offset of 3.8 puts all of them on
  // side B and the block is flat.
  const double Offset = (R.Unit() - 0.5) * 8;
  int A = Level(R), B = Level(R);
  // Half the time the two levels just drawn are replaced by a full-contrast pair, black against
  // white in either order.
  if (R.OneIn(2)) {
    A = R.OneIn(2) ? 0 : 255;
    B = 255 - A;
  }
  TPixels P;
  for (int Y = 0; Y < 8; ++Y)
    for (int X = 0; X < 8; ++X) {
      const double Side = std::cos(Angle) * (X - 3.5) + std::sin(Angle) * (Y - 3.5);
      P[static_cast<size_t>(8 * Y + X)] = static_cast<uint8_t>(Side > Offset ? A : B);
    }
  return P;
}

TPixels Smooth(TBlockRandom& R) {
  const int A = Level(R);
  TPixels P;
  if (R.OneIn(2)) {
    P.fill(static_cast<uint8_t>(A));
    return P;
  }
  const int B = Level(R);
  const double Angle = R.Unit() * 2 * std::numbers::pi;
  const double Cx = std::cos(Angle), Cy = std::sin(Angle);
  // Along the direction, from A at one corner's projection to B at the opposite one.
  const double Span = 3.5 * (std::abs(Cx) + std::abs(Cy));
  for (int Y = 0; Y < 8; ++Y)
    for (int X = 0; X < 8; ++X) {
      // T runs from 0 to 1 and the divisor is at least 7, since |cos| + |sin| is never below 1. At
      // angle 0, T is X / 7, so A = 0 and B = 255 give 0, 36, 73, 109, 146, 182, 219, 255 along a
      // line.
      const double T = (Cx * (X - 3.5) + Cy * (Y - 3.5) + Span) / (2 * Span);
      P[static_cast<size_t>(8 * Y + X)] = Clip(A + (B - A) * T);
    }
  return P;
}

// The stream of a drawn table: apart from every block's, by a salt of its own.
constexpr uint64_t TABLESTREAM = uint64_t{1} << 62;

}  // namespace

// The one step here that does not repeat: a run can be reproduced only if its seed is kept. The
// remainder is 0 to CONFORMANCESEEDLIMIT - 2, so adding 1 rules out 0 and stays below the limit.
uint64_t DrawConformanceSeed() {
  std::random_device Device;
  const uint64_t Drawn = (uint64_t{Device()} << 32) ^ Device();
  return 1 + Drawn % (CONFORMANCESEEDLIMIT - 1);
}

// Works in plain steps 1..255 and multiplies by cIAccConstScale once, at the end. The result
// depends on the arguments alone, so all blocks of a group rebuild the same table.
TConformanceTable DrawnQuantTable(uint64_t Seed, size_t Group, TDrawnTableClass Class) {
  TBlockRandom R(Seed, TABLESTREAM + Group);
  std::array<int, 64> Steps;
  std::string Name;
  switch (Class) {
    case TDrawnTableClass::Random:
      for (int& S : Steps) S = R.Int(1, 255);
      Name = "drawn table, every step 1..255";
      break;
    case TDrawnTableClass::Flat: {
      // The ends of the range as often as the rest of it.
      const int Step = R.OneIn(4) ? (R.OneIn(2) ? 1 : 255) : R.Int(1, 255);
      Steps.fill(Step);
      Name = "drawn flat table, step " + std::to_string(Step);
      break;
    }
    case TDrawnTableClass::Sparse: {
      const int Common = R.OneIn(2) ? R.Int(1, 4) : R.Int(200, 255);
      Steps.fill(Common);
      const int Others = R.Int(1, 8);
      // Others counts the draws, not the changed entries: a position can come up twice, or the new
      // step can equal Common, so fewer entries may differ.
      for (int I = 0; I < Others; ++I) Steps[static_cast<size_t>(R.Int(0, 63))] = R.Int(1, 255);
      Name = "drawn sparse table, step " + std::to_string(Common) + " and " +
             std::to_string(Others) + " others";
      break;
    }
    case TDrawnTableClass::Mixed: {
      const int Flat = R.Int(1, 255);
      for (size_t I = 0; I < 64; ++I) {
        const int Pick = R.Int(0, 2);
        Steps[I] = Pick == 0   ? R.Int(1, 255)
                   : Pick == 1 ? Flat
                               : StandardQuantTable(R.OneIn(2), R.Int(1, 100))[I] / cIAccConstScale;
      }
      Name = "drawn mixed table";
      break;
    }
    case TDrawnTableClass::Nudged: {
      const bool Chrominance = R.OneIn(2);
      const int Quality = R.Int(1, 100);
      const TQuantTable Base = StandardQuantTable(Chrominance, Quality);
      for (size_t I = 0; I < 64; ++I) {
        // Table entries are whole multiples of cIAccConstScale, so this division gets the plain
        // step back exactly.
        int Step = Base[I] / cIAccConstScale;
        if (R.OneIn(2)) Step += (R.OneIn(2) ? 1 : -1) * R.Int(1, 3);
        Steps[I] = std::clamp(Step, 1, 255);
      }
      // Nudged at least once, so that it is no standard table.
      const size_t At = static_cast<size_t>(R.Int(0, 63));
      const int Base1 = Base[At] / cIAccConstScale;
      // The clamp can undo a nudge, as when 255 + 3 returns to 255, and an entry may not be nudged
      // at all. This forces a difference at one position, going down to 254 where 256 would leave
      // the range.
      if (Steps[At] == Base1) Steps[At] = Base1 == 255 ? 254 : Base1 + 1;
      Name = std::string(Chrominance ? "chrominance" : "luminance") + " quality " +
             std::to_string(Quality) + " nudged by 1 to 3 steps";
      break;
    }
  }
  TConformanceTable Table{std::move(Name), {}};
  for (size_t I = 0; I < 64; ++I) Table.Steps[I] = Steps[I] * cIAccConstScale;
  return Table;
}

TQuantTable StandardQuantTable(bool Chrominance, int Quality) {
  // Must come before the scale is computed, which divides by Quality.
  Quality = std::clamp(Quality, 1, 100);
  const long Scale = Quality < 50 ? 5000 / Quality : 200 - 2 * Quality;
  const std::array<int, 64>& Base = Chrominance ? ChrominanceBase : LuminanceBase;
  TQuantTable Table;
  for (size_t I = 0; I < 64; ++I) {
    // At quality 75 the scale is 50, so base 16 gives (800 + 50) / 100 = 8. At quality 100 the
    // scale is 0 and every entry would be 0; the lower bound makes them 1.
    const long Step = std::clamp((Base[I] * Scale + 50) / 100, 1l, 255l);
    Table[I] = static_cast<int32_t>(Step) * cIAccConstScale;
  }
  return Table;
}

std::vector<TConformanceTable> ConformanceTables(std::span<const TConformanceTable> Extra) {
  std::vector<TConformanceTable> Tables;
  // The lowest qualities give one table (every step at 255); listed once, it takes no more
  // turns than any other.
  auto Add = [&](const TConformanceTable& T) {
    // A step of 0 or less cannot serve as the divisor in QuantisedBlock.
    const bool Usable =
        std::all_of(T.Steps.begin(), T.Steps.end(), [](int32_t Q) { return Q > 0; });
    if (Usable && std::none_of(Tables.begin(), Tables.end(),
                               [&](const TConformanceTable& Had) { return Had.Steps == T.Steps; }))
      Tables.push_back(T);
  };
  for (int Quality = 100; Quality >= 1; --Quality) {
    const std::string Q = " quality " + std::to_string(Quality);
    Add({"luminance" + Q, StandardQuantTable(false, Quality)});
    Add({"chrominance" + Q, StandardQuantTable(true, Quality)});
  }
  // Extras go last, so the standard tables keep their positions. The list's length still enters
  // the modulo in TableOf, so a different number of extras can change which table a block gets.
  for (const TConformanceTable& T : Extra) Add(T);
  return Tables;
}

const char* ConformanceKindName(TConformanceKind Kind) {
  switch (Kind) {
    case TConformanceKind::Noise:
      return "noise";
    case TConformanceKind::Texture:
      return "texture";
    case TConformanceKind::Saturated:
      return "saturated";
    case TConformanceKind::BasisSign:
      return "basis sign";
    case TConformanceKind::Stripes:
      return "stripes";
    case TConformanceKind::Basis:
      return "basis function";
    case TConformanceKind::Edge:
      return "edge";
    case TConformanceKind::Smooth:
      break;
  }
  return "smooth";
}

TConformanceGenerator::TConformanceGenerator(uint64_t Seed, std::vector<TConformanceTable> Tables)
    : FSeed(Seed), FTables(std::move(Tables)) {}

TConformanceKind TConformanceGenerator::KindOf(size_t Index) const {
  // Relies on the enumerators being numbered 0 to CONFORMANCEKINDS - 1; a new kind needs the
  // constant raised with it.
  return static_cast<TConformanceKind>(Index % CONFORMANCEKINDS);
}

bool TConformanceGenerator::DrawnTableAt(size_t Index) const {
  // Groups of CONFORMANCEKINDS consecutive blocks share a table, and the groups alternate: blocks
  // 0..7 take a listed one, 8..15 a drawn one, 16..23 a listed one.
  return (Index / CONFORMANCEKINDS) % 2 == 1;
}

TConformanceTable TConformanceGenerator::TableOf(size_t Index) const {
  // Group / 2 numbers the groups within their own half. Using Group itself would visit only every
  // other table when the list's length is even. Block 21 is in group 2 and takes listed table 1;
  // block 27 is in group 3 and takes a drawn table of class 1, Flat.
  const size_t Group = Index / CONFORMANCEKINDS;
  if (DrawnTableAt(Index))
    return DrawnQuantTable(FSeed, Group,
                           static_cast<TDrawnTableClass>((Group / 2) % CONFORMANCEDRAWNCLASSES));
  return FTables[(Group / 2) % FTables.size()];
}

std::array<uint8_t, 64> TConformanceGenerator::Pixels(size_t Index) const {
  TBlockRandom R(FSeed, Index);
  switch (KindOf(Index)) {
    case TConformanceKind::Noise:
      return Noise(R);
    case TConformanceKind::Texture:
      return Texture(R);
    case TConformanceKind::Saturated:
      return Saturated(R);
    case TConformanceKind::BasisSign:
      return BasisSign(R);
    case TConformanceKind::Stripes:
      return Stripes(R);
    case TConformanceKind::Basis:
      return Basis(R);
    case TConformanceKind::Edge:
      return Edge(R);
    case TConformanceKind::Smooth:
      break;
  }
  return Smooth(R);
}

TConformanceInput TConformanceGenerator::Block(size_t Index) const {
  return QuantisedBlock(Pixels(Index), TableOf(Index).Steps);
}

std::vector<TConformanceInput> TConformanceGenerator::Blocks(size_t Count) const {
  std::vector<TConformanceInput> All(Count);
  for (size_t I = 0; I < Count; ++I) All[I] = Block(I);
  return All;
}

// Table's entries must be positive. The transform is orthonormal and shifted pixels lie in
// -128..127, so no coefficient exceeds 8 x 128 = 1024 in magnitude, and with steps of 1 or more
// each quotient fits int16_t.
TConformanceInput QuantisedBlock(const std::array<uint8_t, 64>& Pixels, const TQuantTable& Table) {
  TDoubleBlock Shifted;
  for (size_t I = 0; I < 64; ++I) Shifted[I] = Pixels[I] - 128.0;
  const TDoubleBlock F = ForwardDCTDouble(Shifted);
  TConformanceInput B;
  for (size_t I = 0; I < 64; ++I) {
    const double Step = static_cast<double>(Table[I]) / cIAccConstScale;
    // Halves away from zero, as an encoder's quantiser rounds; a value within 1e-9 of a half
    // counts as the half, so the last bits of the double transform (which differ between
    // libraries) never change a block.
    const double Q = F[I] / Step;
    // Rounds the magnitude and puts the sign back afterwards: -2.5 becomes 3 and then -3, where
    // floor on the signed value would give -2.
    const double Magnitude = std::floor(std::abs(Q) + 0.5 + 1e-9);
    B.Coef[I] = static_cast<int16_t>(Q < 0 ? -Magnitude : Magnitude);
    // Quant keeps the scaled entry, the form a kernel receives, and not the plain step used for
    // the division.
    B.Quant[I] = Table[I];
  }
  return B;
}

}  // namespace trelvik
