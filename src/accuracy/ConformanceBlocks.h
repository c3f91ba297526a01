#pragma once
// Blocks a real 8-bit JPEG can carry, for checking a kernel on every kind of input a decoder
// hands it, not only on the data files' blocks: 8-bit pixel blocks of several kinds (noise,
// saturated black and white patterns, single basis functions, edges, flat areas and ramps),
// level-shifted, transformed by the exact forward DCT and quantised with the tables a JPEG may
// hold. Half of the blocks take turns over a fixed list (the standard luminance and chrominance
// tables scaled for qualities 1 to 100 as libjpeg scales them, with baseline's limit of 255,
// and any other tables given, such as the data files'); the other half take a table drawn for
// their group of blocks from the whole 8-bit range: every entry 1..255 steps, flat, sparse,
// mixed, or a standard table with entries nudged by 1 to 3 steps. A kernel that is right only
// on the tables the data files hold is caught on the drawn ones.
//
// Deterministic: block Index depends only on the seed, the table list and Index, so the first
// N blocks are the same for every N, and the kinds and tables take turns so that every kind
// meets every listed table within each cycle of 2 x CONFORMANCEKINDS x tables blocks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "idct/IDCTTypes.h"

namespace trelvik {

// Bumped whenever a block for a given seed and index changes, so records of different
// generators are not compared as equals.
inline constexpr int CONFORMANCEGENERATORVERSION = 2;
inline constexpr size_t CONFORMANCEBLOCKS = 100000;
// A seed drawn for a run is below this, so that it prints and travels through JSON exactly.
inline constexpr uint64_t CONFORMANCESEEDLIMIT = uint64_t{1} << 48;
// A seed drawn for a run: 1 .. CONFORMANCESEEDLIMIT - 1.
uint64_t DrawConformanceSeed();

// A quantisation table as a kernel receives it: JPEG steps times cIAccConstScale, natural order.
using TQuantTable = std::array<int32_t, 64>;

struct TConformanceTable {
  std::string Name;  // "luminance quality 75", "chrominance quality 10", or the caller's
  TQuantTable Steps;
};

// One kernel input.
struct TConformanceInput {
  TsdCoefBlock Coef;
  TsdIntArray64 Quant;
};

// What a block's pixels are.
enum class TConformanceKind : uint8_t {
  Noise,      // every pixel 0..255 at random
  Texture,    // small noise around a random level
  Saturated,  // every pixel black or white at random
  BasisSign,  // black where a basis function (or the sum of two) is negative, white elsewhere:
              // the largest coefficient a JPEG can hold at that frequency
  Stripes,    // black and white stripes or checkers of several widths and directions
  Basis,      // one basis function at a random amplitude around a random level, clipped to 0..255
  Edge,       // a straight step between two levels, often black and white, at any angle
  Smooth,     // a flat level (often black or white) or a linear ramp
};
inline constexpr size_t CONFORMANCEKINDS = 8;
// "noise", "texture", "saturated", "basis sign", "stripes", "basis function", "edge", "smooth".
const char* ConformanceKindName(TConformanceKind Kind);

// The standard table (the luminance or chrominance table of the JPEG standard's annex K)
// scaled for Quality (1..100) as libjpeg's jpeg_set_quality does with baseline forced: scale
// 5000 / Quality below 50, else 200 - 2 Quality; entry (base x scale + 50) / 100, at least 1
// and at most 255; times cIAccConstScale.
TQuantTable StandardQuantTable(bool Chrominance, int Quality);

// What the drawn tables are; each group of CONFORMANCEKINDS blocks that takes a drawn table
// takes the next class in turn.
enum class TDrawnTableClass : uint8_t {
  Random,  // every entry 1..255 steps at random
  Flat,    // one step, 1..255, everywhere
  Sparse,  // one step nearly everywhere, a few entries of another
  Mixed,   // each entry from a standard table, at random or one flat step
  Nudged,  // a standard table at a random quality, entries moved by 1 to 3 steps
};
inline constexpr size_t CONFORMANCEDRAWNCLASSES = 5;

// The table of class Class drawn from Seed and Group; its name says what it is ("drawn flat
// table, step 37", "luminance quality 62 nudged").
TConformanceTable DrawnQuantTable(uint64_t Seed, size_t Group, TDrawnTableClass Class);

// The tables the blocks take turns over, each once: the two standard tables for qualities 100
// down to 1, interleaved (luminance 100, chrominance 100, luminance 99, ...; quality 100 gives
// one table for both), then each of Extra that holds no entry of 0 or less (no JPEG step). A
// table met again keeps the name it was first listed under.
std::vector<TConformanceTable> ConformanceTables(std::span<const TConformanceTable> Extra);

class TConformanceGenerator {
 public:
  // Tables must not be empty.
  TConformanceGenerator(uint64_t Seed, std::vector<TConformanceTable> Tables);

  TConformanceKind KindOf(size_t Index) const;
  // A listed table or one drawn for the block's group.
  TConformanceTable TableOf(size_t Index) const;
  // Whether block Index takes a drawn table.
  bool DrawnTableAt(size_t Index) const;
  // The level-shifted pixels (0..255) block Index is made from.
  std::array<uint8_t, 64> Pixels(size_t Index) const;
  TConformanceInput Block(size_t Index) const;
  // Blocks 0 .. Count-1.
  std::vector<TConformanceInput> Blocks(size_t Count) const;

  const std::vector<TConformanceTable>& Tables() const { return FTables; }

 private:
  uint64_t FSeed;
  std::vector<TConformanceTable> FTables;
};

// The quantised forward DCT of Pixels with Table: each coefficient the exact DCT of the
// level-shifted pixels divided by the step (Table entry / cIAccConstScale), rounded to the
// nearest integer, halves away from zero.
TConformanceInput QuantisedBlock(const std::array<uint8_t, 64>& Pixels, const TQuantTable& Table);

}  // namespace trelvik
