/*
 * Checks the accuracy library against a second, slower computation of the same procedure. The
 * fixture fills the cosine table, then makes six model runs and the library's inputs once, and its
 * tests compare the two by index: first the blocks, then the figures and limit flags of each
 * registered kernel. Kernels with known errors show that each limit can fail by itself or together
 * with others. The last tests need no model: they check hand-worked reference samples, the
 * isolation of kernel calls and the refusal of mismatched counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "accuracy/Accuracy.h"
#include "base/Exceptions.h"
#include "registry/FunctionRegistry.h"

namespace trelvik {
namespace {

// A second computation of the procedure, written plainly from its definition: the textbook
// 2-D DCT sums (C(0) = 1/sqrt 2), no separable passes, no shared code with the library.
namespace model {

double CosTable[8][8];  // cos((2n + 1) k pi / 16), [n][k]

// Must run before Forward or Inverse: until then the table is all zeros, and both would return
// zeros without any error.
void InitCos() {
  for (int n = 0; n < 8; ++n)
    for (int k = 0; k < 8; ++k) CosTable[n][k] = std::cos((2 * n + 1) * k * std::numbers::pi / 16);
}

double C(int k) {
  return k == 0 ? std::numbers::sqrt2 / 2 : 1.0;
}

// Both arrays are stored row by row: f by y then x, F by vertical frequency v then horizontal u. A
// flat block of 10 sums to 640, so F[0] = 0.25 * 0.5 * 640 = 80, eight times the mean, and the
// other coefficients vanish.
void Forward(const double f[64], double F[64]) {
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) s += f[8 * y + x] * CosTable[x][u] * CosTable[y][v];
      F[8 * v + u] = 0.25 * C(u) * C(v) * s;
    }
}

// Undoes Forward up to floating-point error: F[0] = 80 alone gives 0.25 * 0.5 * 80 = 10 at every
// position. The result is neither rounded nor shifted by 128; Sample does both.
void Inverse(const double F[64], double f[64]) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u)
          s += C(u) * C(v) * F[8 * v + u] * CosTable[x][u] * CosTable[y][v];
      f[8 * y + x] = 0.25 * s;
    }
}

// Nearest, halves up; exact halves of exact arithmetic must not turn on the last bits.
double Round(double x) {
  // The 1e-9 lifts a half that came out slightly low: 2.4999999999 still becomes 3. Negative
  // halves go up too, so -2.5 becomes -2 and -0.5 becomes 0.
  return std::floor(x + 0.5 + 1e-9);
}

// Rounds before the shift and clamps last: 55.2 gives 183, while 200 gives 328 and is cut to 255.
int Sample(double Pixel) {
  const int p = static_cast<int>(Round(Pixel)) + 128;
  return p < 0 ? 0 : p > 255 ? 255 : p;
}

// One test block with its expected samples. Reference is int, though its values stay within
// 0..255.
struct Block {
  int16_t Coef[64];
  int32_t Quant[64];
  int Reference[64];
};

// Coef and Quant must be filled in first. Quant carries a scale of 512, so 512 means step 1 and
// 8192 means step 16; the division is done in double and loses nothing.
void SetReference(Block& b) {
  double F[64], f[64];
  for (int i = 0; i < 64; ++i) F[i] = b.Coef[i] * (b.Quant[i] / 512.0);
  Inverse(F, f);
  for (int i = 0; i < 64; ++i) b.Reference[i] = Sample(f[i]);
}

// Each run restarts the generator at 1; a negated run negates the values drawn.
std::vector<Block> Run(int L, int H, bool Negated, int Count) {
  // 64 bits wide so that the product below cannot overflow: a state under 2^32 times a factor
  // under 2^31 stays under 2^63.
  uint64_t randx = 1;
  std::vector<Block> Blocks(static_cast<size_t>(Count));
  for (Block& b : Blocks) {
    double f[64], F[64];
    for (double& p : f) {
      randx = (randx * 1103515245 + 12345) % 4294967296;
      // The mask drops bit 31 and bit 0, so the dividend is at most 2147483646 and x stays below
      // 1. That keeps r from passing H. The first state from seed 1 is 1103527590, so x is about
      // 0.5139, and for -128..127 floor(131.55) - 128 = 3.
      const double x = static_cast<double>(randx & 0x7ffffffe) / 2147483647.0;
      const int r = static_cast<int>(std::floor(x * (H - L + 1))) + L;
      // The draws are the same in both runs of a range, only the sign differs, so -128..127 turns
      // into -127..128.
      p = Negated ? -r : r;
    }
    Forward(f, F);
    for (int i = 0; i < 64; ++i) {
      // Rounded first, then held to the signed 12-bit range, which also keeps the cast to int16_t
      // within range.
      const double c = Round(F[i]);
      b.Coef[i] = static_cast<int16_t>(c < -2048 ? -2048 : c > 2047 ? 2047 : c);
      b.Quant[i] = 512;
    }
    // The reference comes from the rounded coefficients, not from the pixels drawn, so the loss in
    // rounding the coefficients is not charged to the kernel.
    SetReference(b);
  }
  return Blocks;
}

// The zeros are a valid start for taking maxima, which the kernel test uses to gather the worst
// figure over all runs. Both means are kept as absolute values.
struct Figures {
  int Peak = 0;
  double PositionMSE = 0, OverallMSE = 0, PositionMean = 0, OverallMean = 0;
};

// Gathers signed and squared errors per position over all blocks, then takes the worst position
// and the overall figures from the same sums. Blocks must not be empty, since the sums are divided
// by their number.
Figures Measure(const std::vector<Block>& Blocks, TIDCTFunction Kernel) {
  double Sum[64] = {}, Squares[64] = {};
  Figures r;
  for (const Block& b : Blocks) {
    // A kernel takes its inputs by non-const reference and may write to them, so it gets a copy;
    // the workspace is zeroed anew for each call.
    Block In = b;
    TsdSampleBlock Out;
    TsdIntArray64 Wrksp{};
    Kernel(In.Coef, In.Quant, Out, Wrksp);
    for (int i = 0; i < 64; ++i) {
      const int e = Out[i] - b.Reference[i];
      Sum[i] += e;
      Squares[i] += e * e;
      r.Peak = std::max(r.Peak, std::abs(e));
    }
  }
  const double n = static_cast<double>(Blocks.size());
  double Total = 0, TotalSquares = 0;
  for (int i = 0; i < 64; ++i) {
    r.PositionMSE = std::max(r.PositionMSE, Squares[i] / n);
    // The absolute value is taken after summing, so opposite errors cancel here: +1 in one block
    // and -1 in another give mean 0, yet each adds 1 to the squares.
    r.PositionMean = std::max(r.PositionMean, std::abs(Sum[i] / n));
    Total += Sum[i];
    TotalSquares += Squares[i];
  }
  // Divides by all samples, not by blocks. One position off by one in every block has a position
  // error of 1 but an overall error of only 1/64 = 0.015625.
  r.OverallMSE = TotalSquares / (64 * n);
  r.OverallMean = std::abs(Total / (64 * n));
  return r;
}

}  // namespace model

// The six runs of the model and of the library, made once for every test.
class AccuracyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Has to come first, because Run uses the cosine table for both transforms.
    model::InitCos();
    const int Ranges[3][2] = {{-128, 127}, {-5, 5}, {-150, 150}};
    // Each range gives its plain run, then its negated one, so range i fills runs 2i and 2i + 1.
    // The tests match runs by index, so this order must agree with the library's.
    for (const auto& r : Ranges)
      for (const bool Negated : {false, true})
        ModelRuns.push_back(model::Run(r[0], r[1], Negated, ACCURACYBLOCKSPERRUN));
    Inputs = new TAccuracyInputs(MakeAccuracyInputs());
    // The registry outlives the suite's teardown, so without this check a repeated run in the same
    // process would register every kernel twice.
    if (Registry.FunctionArray.empty())
      for (auto& m : BuiltInKernelModules()) Registry.RegisterKernelModule(m);
  }
  static void TearDownTestSuite() {
    delete Inputs;
    Inputs = nullptr;
    // Emptied because set-up appends: a repeated suite would otherwise hold twelve runs instead of
    // six.
    ModelRuns.clear();
  }

  static std::vector<std::vector<model::Block>> ModelRuns;
  static TAccuracyInputs* Inputs;
  // The built-in kernels, registered once for the suite.
  static inline TFunctionRegistry Registry;
};
std::vector<std::vector<model::Block>> AccuracyTest::ModelRuns;
TAccuracyInputs* AccuracyTest::Inputs = nullptr;

// The errors are whole numbers, so their sums are exact and only the divisions can round;
// EXPECT_DOUBLE_EQ allows four units in the last place for that. The flags are derived from the
// model's figures, with a value equal to its limit still counting as within.
void ExpectSameFigures(const TAccuracyFigures& Got, const model::Figures& Want) {
  EXPECT_EQ(Got.PeakError, Want.Peak);
  EXPECT_DOUBLE_EQ(Got.WorstPositionMSE, Want.PositionMSE);
  EXPECT_DOUBLE_EQ(Got.OverallMSE, Want.OverallMSE);
  EXPECT_DOUBLE_EQ(Got.WorstPositionMeanError, Want.PositionMean);
  EXPECT_DOUBLE_EQ(Got.OverallMeanError, Want.OverallMean);
  EXPECT_EQ(Got.PeakWithin, Want.Peak <= 1);
  EXPECT_EQ(Got.PositionMSEWithin, Want.PositionMSE <= 0.06);
  EXPECT_EQ(Got.OverallMSEWithin, Want.OverallMSE <= 0.02);
  EXPECT_EQ(Got.PositionMeanWithin, Want.PositionMean <= 0.015);
  EXPECT_EQ(Got.OverallMeanWithin, Want.OverallMean <= 0.0015);
}

TEST_F(AccuracyTest, BlocksAreTheProceduresBlocks) {
  ASSERT_EQ(Inputs->Runs.size(), ModelRuns.size());
  for (size_t r = 0; r < ModelRuns.size(); ++r) {
    ASSERT_EQ(Inputs->Runs[r].size(), ModelRuns[r].size());
    // Differences are counted and reported once per run, so a wrong generator does not flood the
    // log with a failure for every coefficient.
    int CoefDiffer = 0, ReferenceDiffer = 0, QuantNot512 = 0;
    for (size_t b = 0; b < ModelRuns[r].size(); ++b)
      for (int i = 0; i < 64; ++i) {
        CoefDiffer += Inputs->Runs[r][b].Coef[i] != ModelRuns[r][b].Coef[i];
        ReferenceDiffer += Inputs->Runs[r][b].Reference[i] != ModelRuns[r][b].Reference[i];
        QuantNot512 += Inputs->Runs[r][b].Quant[i] != 512;
      }
    EXPECT_EQ(CoefDiffer, 0) << "run " << r;
    EXPECT_EQ(ReferenceDiffer, 0) << "run " << r;
    EXPECT_EQ(QuantNot512, 0) << "run " << r;
  }
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(Inputs->Zero.Coef[i], 0);
    EXPECT_EQ(Inputs->Zero.Quant[i], 512);
    EXPECT_EQ(Inputs->Zero.Reference[i], 128);
  }
}

TEST_F(AccuracyTest, FiguresOfEveryKernelMatchAPlainComputation) {
  ASSERT_FALSE(Registry.FunctionArray.empty());
  for (const TFunctionEntry& Kernel : Registry.FunctionArray) {
    SCOPED_TRACE(Kernel.FunctionName);
    const TAccuracyResult Result = KernelAccuracy(*Inputs, CallKernel(Kernel.FunctionPointer));
    ASSERT_EQ(Result.Runs.size(), ModelRuns.size());
    model::Figures Worst;
    for (size_t r = 0; r < ModelRuns.size(); ++r) {
      SCOPED_TRACE(r);
      EXPECT_EQ(Result.Runs[r].Range.Low, ACCURACYRANGES[r].Low);
      EXPECT_EQ(Result.Runs[r].Figures.Blocks, ACCURACYBLOCKSPERRUN);
      // The model measures the kernel on its own blocks, the library on the inputs it made. The
      // figures can agree only if both sets of blocks do, which the test above checks directly.
      const model::Figures Want = model::Measure(ModelRuns[r], Kernel.FunctionPointer);
      ExpectSameFigures(Result.Runs[r].Figures, Want);
      // Each figure is maximised separately, so the worst peak and the worst mean may come from
      // different runs.
      Worst.Peak = std::max(Worst.Peak, Want.Peak);
      Worst.PositionMSE = std::max(Worst.PositionMSE, Want.PositionMSE);
      Worst.OverallMSE = std::max(Worst.OverallMSE, Want.OverallMSE);
      Worst.PositionMean = std::max(Worst.PositionMean, Want.PositionMean);
      Worst.OverallMean = std::max(Worst.OverallMean, Want.OverallMean);
    }
    ExpectSameFigures(Result.Worst, Worst);
    EXPECT_EQ(Result.Worst.Blocks, 6 * ACCURACYBLOCKSPERRUN);
    // Every kernel of the contract turns all-zero coefficients into 128.
    EXPECT_TRUE(Result.AllZeroPassed);
  }
}

// A kernel of the test tree that is the double-precision IDCT itself.
void ExactKernel(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample, TsdIntArray64&) {
  double F[64], f[64];
  for (int i = 0; i < 64; ++i) F[i] = Coef[i] * (Quant[i] / 512.0);
  model::Inverse(F, f);
  // The samples come from the same code as the model's references and are already within 0..255,
  // so the narrowing cast changes nothing.
  for (int i = 0; i < 64; ++i) Sample[i] = static_cast<uint8_t>(model::Sample(f[i]));
}

TEST_F(AccuracyTest, ExactKernelIsWithinEveryLimit) {
  const TAccuracyResult Result = KernelAccuracy(*Inputs, CallKernel(ExactKernel));
  EXPECT_TRUE(Result.Within());
  EXPECT_TRUE(Result.AllZeroPassed);
  for (const TAccuracyRun& Run : Result.Runs) EXPECT_TRUE(Run.Figures.Within());
  EXPECT_LE(Result.Worst.PeakError, 1);
}

// Deliberate faults on top of the exact samples, each built to break some limits and keep others.
TEST_F(AccuracyTest, InaccurateKernelsFailTheLimitsTheyBreak) {
  // Fault receives the call's number, from 0, and the exact samples to spoil. The flags are the
  // expected verdicts: true means the limit still holds despite the fault.
  struct Case {
    const char* Name;
    std::function<void(int Call, TsdSampleBlock&)> Fault;
    bool Peak, PositionMSE, OverallMSE, PositionMean, OverallMean, AllZero;
  };
  // Stops at 255 instead of wrapping to 0, which would turn an error of one into an error of 255.
  auto Up = [](uint8_t& s) { s = static_cast<uint8_t>(s < 255 ? s + 1 : s); };
  const Case Cases[] = {
      // One more everywhere: a bias far beyond every mean and square limit, peak still 1.
      {"plus one everywhere",
       [&](int, TsdSampleBlock& S) {
         for (uint8_t& s : S) Up(s);
       },
       true, false, false, false, false, false},
      // One position off by one: that position fails; spread over 64 positions the overall
      // square error (1/64) stays within 0.02, the overall mean (1/64) does not within 0.0015.
      {"position 0 plus one", [&](int, TsdSampleBlock& S) { Up(S[0]); }, true, false, true, false,
       false, false},
      // An error of 2 in one block of 1000: only the peak limit notices.
      {"rare error of two",
       [](int Call, TsdSampleBlock& S) {
         // Steps down, or up where the sample is below 2, so the error is exactly 2 with no wrap.
         // The position's square error is 4/1000 = 0.004 and its mean at most 0.002, both within
         // limits. The all-zero block is call 6 * ACCURACYBLOCKSPERRUN, an even number, so
         // remainder 999 never hits it.
         if (Call % 1000 == 999) S[37] = static_cast<uint8_t>(S[37] >= 2 ? S[37] - 2 : S[37] + 2);
       },
       false, true, true, true, true, true},
      // One position one more in one block of 50: a mean error of 0.02 there breaks 0.015,
      // while its square error (0.02) and everything overall stay within.
      {"position 5 often one more",
       [&](int Call, TsdSampleBlock& S) {
         if (Call % 50 == 1) Up(S[5]);
       },
       true, true, true, false, true, true},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.Name);
    // The model's exact samples in the order KernelAccuracy calls: the runs, then all-zero.
    int Calls = 0;
    const TKernelCall Faulty = [&](const TsdCoefBlock&, const TsdIntArray64&,
                                   TsdSampleBlock& Sample) {
      // The inputs are ignored and the block is found from the call number alone, so calls must
      // come one at a time and in order. After the six runs r is 6, which selects the all-zero
      // block's 128.
      const size_t r = static_cast<size_t>(Calls / ACCURACYBLOCKSPERRUN);
      const size_t b = static_cast<size_t>(Calls % ACCURACYBLOCKSPERRUN);
      for (size_t i = 0; i < 64; ++i)
        Sample[i] = static_cast<uint8_t>(r < ModelRuns.size() ? ModelRuns[r][b].Reference[i] : 128);
      c.Fault(Calls++, Sample);
    };
    const TAccuracyResult Result = KernelAccuracy(*Inputs, Faulty);
    // The verdicts are read from the worst figures, so a limit broken in a single run is enough to
    // clear its flag.
    EXPECT_EQ(Result.Worst.PeakWithin, c.Peak) << Result.Worst.PeakError;
    EXPECT_EQ(Result.Worst.PositionMSEWithin, c.PositionMSE) << Result.Worst.WorstPositionMSE;
    EXPECT_EQ(Result.Worst.OverallMSEWithin, c.OverallMSE) << Result.Worst.OverallMSE;
    EXPECT_EQ(Result.Worst.PositionMeanWithin, c.PositionMean)
        << Result.Worst.WorstPositionMeanError;
    EXPECT_EQ(Result.Worst.OverallMeanWithin, c.OverallMean) << Result.Worst.OverallMeanError;
    EXPECT_EQ(Result.AllZeroPassed, c.AllZero);
    EXPECT_FALSE(Result.Within());
  }
}

// Data sets as a JPEG encoder makes them: the procedure's blocks quantised with the usual
// luminance table at a few qualities (steps 1..255), the table times 512.
struct TDataSet {
  TsdCoefBlock Coef;
  TsdIntArray64 Quant;
};

std::vector<TDataSet> QuantisedSets(const std::vector<model::Block>& Blocks) {
  static const int Luma[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                               58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                               22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                               77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                               103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
  std::vector<TDataSet> Sets;
  for (size_t b = 0; b < Blocks.size(); ++b) {
    const int Quality = 10 + static_cast<int>(b % 9) * 10;  // 10, 20, ..., 90
    // Quality 10 gives a scale of 500 percent, 50 gives 100 and 90 gives 20.
    const int Scale = Quality < 50 ? 5000 / Quality : 200 - 2 * Quality;
    TDataSet s;
    for (int i = 0; i < 64; ++i) {
      // Adding 50 rounds the percentage to the nearest step. Entry 16 becomes 80 at quality 10 and
      // 3 at quality 90; entry 99 would be 495 at quality 10 and is cut to 255.
      const int Step = std::clamp((Luma[i] * Scale + 50) / 100, 1, 255);
      // Divided in double so that the result is rounded, not truncated: 100 at step 80 is stored
      // as 1 and comes back as 80.
      s.Coef[i] = static_cast<int16_t>(std::lround(Blocks[b].Coef[i] / static_cast<double>(Step)));
      s.Quant[i] = Step * 512;
    }
    Sets.push_back(s);
  }
  return Sets;
}

TEST_F(AccuracyTest, DataFiguresMatchAPlainComputation) {
  const std::vector<TDataSet> Sets = QuantisedSets(ModelRuns[0]);
  const std::vector<TAccuracyBlock> Blocks = MakeDataBlocks(std::span<const TDataSet>(Sets));
  ASSERT_EQ(Blocks.size(), Sets.size());
  std::vector<model::Block> Model(Sets.size());
  int ReferenceDiffer = 0;
  for (size_t b = 0; b < Sets.size(); ++b) {
    std::memcpy(Model[b].Coef, Sets[b].Coef, sizeof(TsdCoefBlock));
    std::memcpy(Model[b].Quant, Sets[b].Quant, sizeof(TsdIntArray64));
    // The references are computed again from the quantised values; those of ModelRuns belong to
    // the coefficients before quantisation.
    model::SetReference(Model[b]);
    EXPECT_EQ(std::memcmp(Blocks[b].Coef, Sets[b].Coef, sizeof(TsdCoefBlock)), 0);
    EXPECT_EQ(std::memcmp(Blocks[b].Quant, Sets[b].Quant, sizeof(TsdIntArray64)), 0);
    for (int i = 0; i < 64; ++i) ReferenceDiffer += Blocks[b].Reference[i] != Model[b].Reference[i];
  }
  EXPECT_EQ(ReferenceDiffer, 0);
  for (const TFunctionEntry& Kernel : Registry.FunctionArray) {
    SCOPED_TRACE(Kernel.FunctionName);
    const TAccuracyFigures Got = DataAccuracy(Blocks, CallKernel(Kernel.FunctionPointer));
    EXPECT_EQ(Got.Blocks, static_cast<int64_t>(Sets.size()));
    ExpectSameFigures(Got, model::Measure(Model, Kernel.FunctionPointer));
  }
}

TEST(AccuracyData, DequantisesAtTheTablesScale) {
  // Horizontal frequency 1 of 100 at step 16 (8192): 1600 dequantised, lines of
  // 128 + 200 cos((2x + 1) pi / 16) / sqrt 2 clamped; DC 3 at step 2 (1024) adds 6/8.
  TsdCoefBlock Coef{};
  TsdIntArray64 Quant;
  std::fill(std::begin(Quant), std::end(Quant), 8192);
  Coef[1] = 100;
  // The amplitude is 0.25 * 1600 / sqrt 2 = 282.8. Columns 3 and 4 get plus and minus 55.2, hence
  // 183 and 73; columns 2 and 5 already reach plus and minus 157 and are clamped, as are those
  // further out.
  const uint8_t Line[8] = {255, 255, 255, 183, 73, 0, 0, 0};
  const TAccuracyBlock b = MakeDataBlock(Coef, Quant);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(b.Reference[i], Line[i % 8]) << i;

  TsdCoefBlock Dc{};
  TsdIntArray64 Step2;
  std::fill(std::begin(Step2), std::end(Step2), 1024);
  Dc[0] = 3;
  for (uint8_t s : MakeDataBlock(Dc, Step2).Reference) EXPECT_EQ(s, 129);  // 0.75 rounds to 1
  Dc[0] = -2;
  for (uint8_t s : MakeDataBlock(Dc, Step2).Reference) EXPECT_EQ(s, 128);  // -0.5 rounds up
}

// A kernel that writes over its inputs and shows its workspace as samples.
void HostileKernel(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                   TsdIntArray64& Wrksp) {
  for (int i = 0; i < 64; ++i) {
    // The workspace is read before it is overwritten, so a 77 left by an earlier call would show
    // up as a sample of the next block.
    Sample[i] = static_cast<uint8_t>(Wrksp[i]);
    Wrksp[i] = 77;
    Coef[i] = -1;
    Quant[i] = -1;
  }
}

TEST(AccuracyCalls, KernelGetsCopiesAndAZeroedWorkspace) {
  // More than one block is needed, since only a second call can reveal a workspace carried over
  // from the first.
  std::vector<TAccuracyBlock> Blocks = MakeAccuracyBlocks(ACCURACYRANGES[0], 3);
  const std::vector<TAccuracyBlock> Before = Blocks;
  const std::vector<TAccuracyOutput> Out = RunKernel(CallKernel(HostileKernel), Blocks);
  ASSERT_EQ(Out.size(), 3u);
  for (size_t b = 0; b < 3; ++b) {
    EXPECT_EQ(std::memcmp(&Blocks[b], &Before[b], sizeof(TAccuracyBlock)), 0);
    for (uint8_t s : Out[b].Sample) EXPECT_EQ(s, 0);
  }
}

TEST(AccuracyCalls, CountsThatDoNotMatchAreRefused) {
  const std::vector<TAccuracyBlock> Blocks = MakeAccuracyBlocks(ACCURACYRANGES[2], 2);
  const std::vector<TAccuracyOutput> One(1);
  try {
    MeasureAccuracy(Blocks, One);
    // Without this the test would pass when nothing is thrown, as the only other check sits in the
    // handler.
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Accuracy: 1 outputs for 2 blocks");
  }
  const TAccuracyInputs Inputs = MakeAccuracyInputs(2);
  // Each run has the right two outputs, so the number of runs is the only mismatch.
  const std::vector<std::vector<TAccuracyOutput>> FiveRuns(5, std::vector<TAccuracyOutput>(2));
  try {
    JudgeAccuracy(Inputs, FiveRuns, TAccuracyOutput{});
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Accuracy: 5 runs for 6 ranges");
  }
}

}  // namespace
}  // namespace trelvik
