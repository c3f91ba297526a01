// The conformance blocks: what a JPEG carries (coefficients of 8-bit pixels under real tables),
// reaching the corners the data files do not, the same for a seed wherever they are made.

#include "accuracy/ConformanceBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "accuracy/DoubleDCT.h"

#ifdef TRELVIK_HAVE_LIBJPEG
#include <jpeglib.h>
#endif

namespace trelvik {
namespace {

TEST(ConformanceTablesTest, StandardTablesAtTheirAnchorQualities) {
  // Quality 50 is the standard's table itself, 100 every step 1, 1 every step at baseline's
  // limit of 255 (the smallest base entry, 10, times 50 is 500).
  const TQuantTable Q50 = StandardQuantTable(false, 50);
  EXPECT_EQ(Q50[0], 16 * 512);
  EXPECT_EQ(Q50[63], 99 * 512);
  EXPECT_EQ(StandardQuantTable(true, 50)[2], 24 * 512);
  for (bool Chroma : {false, true}) {
    for (int32_t Q : StandardQuantTable(Chroma, 100)) EXPECT_EQ(Q, 512);
    for (int32_t Q : StandardQuantTable(Chroma, 1)) EXPECT_EQ(Q, 255 * 512);
  }
  // Quality 75: (16 x 50 + 50) / 100 = 8, truncated.
  EXPECT_EQ(StandardQuantTable(false, 75)[0], 8 * 512);
}

#ifdef TRELVIK_HAVE_LIBJPEG
TEST(ConformanceTablesTest, EveryQualityScalesAsLibjpegDoes) {
  jpeg_compress_struct Info{};
  jpeg_error_mgr Errors{};
  Info.err = jpeg_std_error(&Errors);
  jpeg_create_compress(&Info);
  Info.in_color_space = JCS_YCbCr;
  Info.input_components = 3;
  jpeg_set_defaults(&Info);
  for (int Quality = 1; Quality <= 100; ++Quality) {
    jpeg_set_quality(&Info, Quality, TRUE);
    for (int Table = 0; Table < 2; ++Table) {
      const TQuantTable Mine = StandardQuantTable(Table == 1, Quality);
      for (size_t I = 0; I < 64; ++I)
        ASSERT_EQ(Mine[I], Info.quant_tbl_ptrs[Table]->quantval[I] * 512)
            << "quality " << Quality << " table " << Table << " entry " << I;
    }
  }
  jpeg_destroy_compress(&Info);
}
#endif

TEST(ConformanceTablesTest, ExtraTablesWithoutAStepOrAlreadyListedAreSkipped) {
  TQuantTable Own;
  Own.fill(3 * 512);
  TQuantTable Zero = Own;
  Zero[17] = 0;
  TQuantTable Negative = Own;
  Negative[63] = -512;
  const std::vector<TConformanceTable> Extra = {{"data 75", StandardQuantTable(false, 75)},
                                                {"zero", Zero},
                                                {"own", Own},
                                                {"negative", Negative},
                                                {"own again", Own}};
  std::vector<TQuantTable> Standard, Tables;
  for (const TConformanceTable& T : ConformanceTables({})) Standard.push_back(T.Steps);
  const std::vector<TConformanceTable> Named = ConformanceTables(Extra);
  for (const TConformanceTable& T : Named) Tables.push_back(T.Steps);
  ASSERT_EQ(Tables.size(), Standard.size() + 1);
  EXPECT_EQ(Tables.back(), Own);
  EXPECT_EQ(Named.back().Name, "own");
  // Each standard table once, quality 100 (all steps 1, both kinds) first.
  EXPECT_EQ(Named[0].Name, "luminance quality 100");
  EXPECT_EQ(Tables[0], StandardQuantTable(false, 100));
  EXPECT_EQ(Named[1].Name, "luminance quality 99");
  EXPECT_EQ(Named[2].Name, "chrominance quality 99");
  for (size_t I = 0; I < Standard.size(); ++I)
    EXPECT_EQ(std::count(Standard.begin(), Standard.end(), Standard[I]), 1) << I;
  for (int Quality = 1; Quality <= 100; ++Quality)
    for (bool Chroma : {false, true})
      EXPECT_NE(std::find(Standard.begin(), Standard.end(), StandardQuantTable(Chroma, Quality)),
                Standard.end());
}

TEST(ConformanceBlockTest, AQuantisedBlockIsTheForwardTransformOverTheSteps) {
  std::array<uint8_t, 64> Pixels;
  Pixels.fill(0);  // all black: DC = 8 x (0 - 128)
  TQuantTable Table;
  Table.fill(512);
  Table[0] = 3 * 512;
  const TConformanceInput Black = QuantisedBlock(Pixels, Table);
  EXPECT_EQ(Black.Coef[0], -341);  // -1024 / 3 = -341.33
  for (size_t I = 1; I < 64; ++I) EXPECT_EQ(Black.Coef[I], 0) << I;
  EXPECT_TRUE(std::equal(Table.begin(), Table.end(), Black.Quant));
  // A DC of exactly -1.5 steps (pixel sum -96 over 8 gives -12, over a step of 8) rounds away
  // from zero, as an encoder rounds, whatever the transform's last bits.
  Pixels.fill(128);
  Pixels[0] = 32;
  Table[0] = 8 * 512;
  EXPECT_EQ(QuantisedBlock(Pixels, Table).Coef[0], -2);
}

TEST(ConformanceBlockTest, BlocksAreTheSameForASeedAndIndexAndDifferForAnother) {
  const std::vector<TConformanceTable> Tables = ConformanceTables({});
  const TConformanceGenerator A(7, Tables), B(7, Tables), C(8, Tables);
  size_t Differ = 0;
  for (size_t I : {0u, 1u, 5u, 999u, 12345u}) {
    EXPECT_EQ(A.Pixels(I), B.Pixels(I)) << I;
    Differ += A.Pixels(I) != C.Pixels(I);
  }
  EXPECT_GE(Differ, 4u);
  // Block I does not depend on how many blocks are made.
  const auto Few = A.Blocks(20);
  const auto Many = A.Blocks(200);
  for (size_t I = 0; I < Few.size(); ++I)
    EXPECT_TRUE(std::equal(Few[I].Coef, Few[I].Coef + 64, Many[I].Coef)) << I;
}

// Over the first few thousand blocks: every kind with every listed table, coefficients as large as
// an 8-bit JPEG's on both sides at DC and AC (the data files stop at about -535 for AC), nothing
// beyond what baseline JPEG can code, and the pixels what the kind says.
TEST(ConformanceBlockTest, TheFirstBlocksCoverEveryKindTableAndTheFullCoefficientRange) {
  const std::vector<TConformanceTable> Tables = ConformanceTables({});
  for (uint64_t Seed : {1u, 2u, 99u}) {
    const TConformanceGenerator G(Seed, Tables);
    const size_t Count = 2 * CONFORMANCEKINDS * Tables.size() + 80;
    std::map<TQuantTable, size_t> Listed;
    for (size_t I = 0; I < Tables.size(); ++I) Listed[Tables[I].Steps] = I;
    std::set<std::pair<int, size_t>> KindTable;
    std::map<TConformanceKind, size_t> Saturated;  // blocks of only 0 and 255
    int MinAC = 0, MaxAC = 0, MinDC = 0, MaxDC = 0;
    for (size_t I = 0; I < Count; ++I) {
      const TConformanceKind Kind = G.KindOf(I);
      if (!G.DrawnTableAt(I))
        KindTable.insert({static_cast<int>(Kind), Listed.at(G.TableOf(I).Steps)});
      const auto Pixels = G.Pixels(I);
      Saturated[Kind] +=
          std::all_of(Pixels.begin(), Pixels.end(), [](uint8_t P) { return P == 0 || P == 255; });
      const TConformanceInput B = G.Block(I);
      MinDC = std::min<int>(MinDC, B.Coef[0]);
      MaxDC = std::max<int>(MaxDC, B.Coef[0]);
      for (size_t K = 1; K < 64; ++K) {
        MinAC = std::min<int>(MinAC, B.Coef[K]);
        MaxAC = std::max<int>(MaxAC, B.Coef[K]);
      }
      ASSERT_GE(B.Coef[0], -1024) << I;
      ASSERT_LE(B.Coef[0], 1016) << I;
    }
    EXPECT_EQ(KindTable.size(), CONFORMANCEKINDS * Tables.size()) << Seed;
    EXPECT_EQ(MinDC, -1024) << Seed;
    EXPECT_EQ(MaxDC, 1016) << Seed;
    // Baseline JPEG codes AC magnitudes up to 1023; a saturated pattern comes close.
    EXPECT_LT(MinAC, -850) << Seed;
    EXPECT_GT(MaxAC, 850) << Seed;
    EXPECT_GE(MinAC, -1023) << Seed;
    EXPECT_LE(MaxAC, 1023) << Seed;
    for (TConformanceKind Kind :
         {TConformanceKind::Saturated, TConformanceKind::BasisSign, TConformanceKind::Stripes})
      EXPECT_EQ(Saturated[Kind], Count / CONFORMANCEKINDS) << static_cast<int>(Kind);
    EXPECT_LT(Saturated[TConformanceKind::Noise], 2u);
  }
}

// The tables a JPEG may carry beyond the standard ones: whole steps 1..255 at every entry,
// reaching both ends, in every class, no standard table but a flat one, and one table for
// the kinds of a group so that each kind meets it.
TEST(ConformanceBlockTest, DrawnTablesCoverTheWhole8BitRangeAndAreNoStandardTable) {
  std::set<TQuantTable> Standard;
  for (const TConformanceTable& T : ConformanceTables({})) Standard.insert(T.Steps);
  const TConformanceGenerator G(5, ConformanceTables({}));
  std::set<int> Steps;
  std::map<std::string, int> Classes;
  size_t Drawn = 0, StandardDrawn = 0;
  for (size_t I = 0; I < 8000; ++I) {
    if (!G.DrawnTableAt(I)) continue;
    ++Drawn;
    const TConformanceTable T = G.TableOf(I);
    EXPECT_EQ(T.Steps, G.TableOf(I - I % CONFORMANCEKINDS).Steps) << I;
    // A flat table of step 1 or 255 is the standard one of quality 100 or 1.
    if (T.Name.rfind("drawn flat", 0) != 0) StandardDrawn += Standard.count(T.Steps);
    for (int32_t Q : T.Steps) {
      ASSERT_EQ(Q % 512, 0) << I << " " << T.Name;
      ASSERT_GE(Q, 512) << I << " " << T.Name;
      ASSERT_LE(Q, 255 * 512) << I << " " << T.Name;
      Steps.insert(Q / 512);
    }
    ++Classes[T.Name.substr(0, T.Name.find_first_of(",0123456789"))];
  }
  EXPECT_EQ(Drawn, 4000u) << "half the blocks";
  EXPECT_EQ(StandardDrawn, 0u);
  EXPECT_EQ(Steps.size(), 255u);
  for (const char* Class : {"drawn table", "drawn flat table", "drawn sparse table",
                            "drawn mixed table", "luminance quality ", "chrominance quality "})
    EXPECT_GT(Classes[Class], 0) << Class;
  // Another seed, other tables; the same seed, the same ones.
  const TConformanceGenerator Same(5, ConformanceTables({})), Other(6, ConformanceTables({}));
  EXPECT_EQ(Same.TableOf(8).Steps, G.TableOf(8).Steps);
  EXPECT_NE(Other.TableOf(8).Steps, G.TableOf(8).Steps);
}

TEST(ConformanceBlockTest, ANudgedTableIsItsStandardTableMovedByOneToThreeSteps) {
  for (size_t Group = 0; Group < 200; ++Group) {
    const TConformanceTable T = DrawnQuantTable(9, Group, TDrawnTableClass::Nudged);
    int Quality = 0;
    const bool Chroma = T.Name.rfind("chrominance", 0) == 0;
    ASSERT_EQ(std::sscanf(T.Name.c_str() + (Chroma ? 11 : 9), " quality %d", &Quality), 1)
        << T.Name;
    const TQuantTable Base = StandardQuantTable(Chroma, Quality);
    int Moved = 0;
    for (size_t I = 0; I < 64; ++I) {
      const int D = std::abs(T.Steps[I] - Base[I]) / 512;
      EXPECT_LE(D, 3) << T.Name << " entry " << I;
      Moved += D > 0;
    }
    EXPECT_GT(Moved, 0) << T.Name;
  }
}

TEST(ConformanceBlockTest, ABasisSignPatternHoldsTheLargestCoefficientOfItsFrequency) {
  // Black where the basis function is negative and white elsewhere maximises that coefficient
  // over every 8-bit block, so no JPEG holds a larger one: compare with random blocks.
  const TConformanceGenerator G(3, ConformanceTables({}));
  const TDoubleBlock Pixels = [] {
    TDoubleBlock Unit{};
    Unit[9] = 1;
    TDoubleBlock B = InverseDCTDouble(Unit);
    for (double& P : B) P = (P > 0 ? 255 : 0) - 128.0;
    return B;
  }();
  const double Largest = ForwardDCTDouble(Pixels)[9];
  EXPECT_GT(Largest, 800);
  for (size_t I = 0; I < 4000; ++I) {
    const auto P = G.Pixels(I);
    TDoubleBlock Shifted;
    for (size_t K = 0; K < 64; ++K) Shifted[K] = P[K] - 128.0;
    ASSERT_LE(ForwardDCTDouble(Shifted)[9], Largest + 1e-9) << I;
  }
}

}  // namespace
}  // namespace trelvik
