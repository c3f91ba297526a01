#pragma once
// Accuracy statistics of a kernel after the IEEE 1180 IDCT accuracy procedure, adapted to the
// kernels' 8-bit level-shifted samples: random pixel blocks from the procedure's generator,
// forward DCT in double, coefficients rounded and clipped, every table entry 512 (step 1); the
// kernel's samples against the double-precision IDCT with the same level shift, rounding and
// clamp. The same figures on real data sets against the double IDCT of their dequantised
// coefficients.
//
// Three separate steps, so the kernel calls can run apart from the judging: make the input
// blocks (pure), call the kernel on them, measure its outputs against the references (pure).

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "accuracy/DoubleDCT.h"
#include "idct/IDCTTypes.h"

namespace trelvik {

// The procedure's limits; a figure equal to its limit is within it.
inline constexpr int ACCURACYPEAKLIMIT = 1;
inline constexpr double ACCURACYPOSITIONMSELIMIT = 0.06;
inline constexpr double ACCURACYOVERALLMSELIMIT = 0.02;
inline constexpr double ACCURACYPOSITIONMEANLIMIT = 0.015;
inline constexpr double ACCURACYOVERALLMEANLIMIT = 0.0015;
inline constexpr int ACCURACYBLOCKSPERRUN = 10000;
// The procedure's clip of the rounded coefficients (12 bits).
inline constexpr int32_t ACCURACYCOEFMIN = -2048;
inline constexpr int32_t ACCURACYCOEFMAX = 2047;

// Pixel values Low..High before the level shift; Negated: the generator's values negated.
struct TAccuracyRange {
  int32_t Low;
  int32_t High;
  bool Negated;
};

// The six runs: the procedure's 9-bit ranges halved to the 8-bit samples (-256..255 becomes
// -128..127, the whole sample range; -300..300 becomes -150..150, beyond it by the same share),
// -5..5 as it is; each as generated and negated.
inline constexpr std::array<TAccuracyRange, 6> ACCURACYRANGES = {{{-128, 127, false},
                                                                  {-128, 127, true},
                                                                  {-5, 5, false},
                                                                  {-5, 5, true},
                                                                  {-150, 150, false},
                                                                  {-150, 150, true}}};

// One kernel input and the samples of the double-precision IDCT for it.
struct TAccuracyBlock {
  TsdCoefBlock Coef;
  TsdIntArray64 Quant;
  TsdSampleBlock Reference;
};

// What the kernel gave for one block.
struct TAccuracyOutput {
  TsdSampleBlock Sample;
};

// The figures of one set of blocks; errors are kernel sample minus reference sample.
struct TAccuracyFigures {
  int64_t Blocks = 0;
  int PeakError = 0;                  // largest |error| of one sample
  double WorstPositionMSE = 0;        // largest mean square error of one of the 64 positions
  double OverallMSE = 0;              // mean square error over all samples
  double WorstPositionMeanError = 0;  // largest |mean error| of one position
  double OverallMeanError = 0;        // |mean error| over all samples
  bool PeakWithin = true;
  bool PositionMSEWithin = true;
  bool OverallMSEWithin = true;
  bool PositionMeanWithin = true;
  bool OverallMeanWithin = true;

  bool Within() const {
    return PeakWithin && PositionMSEWithin && OverallMSEWithin && PositionMeanWithin &&
           OverallMeanWithin;
  }
};

struct TAccuracyRun {
  TAccuracyRange Range;
  TAccuracyFigures Figures;
};

struct TAccuracyResult {
  std::vector<TAccuracyRun> Runs;  // in ACCURACYRANGES order
  TAccuracyFigures Worst;          // each figure the worst of the runs, Blocks their sum
  bool AllZeroPassed = false;      // all-zero coefficients gave the level-shifted zero, 128

  bool Within() const { return Worst.Within() && AllZeroPassed; }
};

// --- Making the inputs (pure, deterministic) ---

// Count blocks of Range from a generator started afresh, as each run of the procedure does;
// tables all 512.
std::vector<TAccuracyBlock> MakeAccuracyBlocks(const TAccuracyRange& Range,
                                               int Count = ACCURACYBLOCKSPERRUN);
// All-zero coefficients, tables all 512, reference all 128.
TAccuracyBlock MakeZeroBlock();
// A data set of real coefficients and its table; the reference is the double IDCT of the
// dequantised coefficients Coef x Quant / 512, not clipped.
TAccuracyBlock MakeDataBlock(const TsdCoefBlock& Coef, const TsdIntArray64& Quant);

// The double IDCT of dequantised coefficients (at the scale of a JPEG coefficient), rounded
// half up, level-shifted and clamped to 0..255: the reference sample of every block.
void ReferenceSamples(const TDoubleBlock& Dequantised, TsdSampleBlock& Sample);

// Any data sets with Coef and Quant members (the test-data sets among them).
template <class TData>
std::vector<TAccuracyBlock> MakeDataBlocks(std::span<const TData> Sets) {
  std::vector<TAccuracyBlock> Blocks;
  Blocks.reserve(Sets.size());
  for (const TData& Set : Sets) Blocks.push_back(MakeDataBlock(Set.Coef, Set.Quant));
  return Blocks;
}

struct TAccuracyInputs {
  std::array<std::vector<TAccuracyBlock>, ACCURACYRANGES.size()> Runs;  // in ACCURACYRANGES order
  TAccuracyBlock Zero;
};
TAccuracyInputs MakeAccuracyInputs(int BlocksPerRun = ACCURACYBLOCKSPERRUN);

// --- Calling the kernel ---

// One kernel call: the inputs are the caller's and stay as they are.
using TKernelCall =
    std::function<void(const TsdCoefBlock& Coef, const TsdIntArray64& Quant, TsdSampleBlock&)>;

// Calls Kernel on copies of the inputs with a zeroed workspace.
TKernelCall CallKernel(TIDCTFunction Kernel);

std::vector<TAccuracyOutput> RunKernel(const TKernelCall& Call,
                                       std::span<const TAccuracyBlock> Blocks);

// --- Judging the outputs (pure) ---

// Raises Exception "Accuracy: <n> outputs for <m> blocks" when the counts differ.
TAccuracyFigures MeasureAccuracy(std::span<const TAccuracyBlock> Blocks,
                                 std::span<const TAccuracyOutput> Outputs);
// The worst of each figure, Blocks summed, flags from the worst figures.
TAccuracyFigures WorstFigures(std::span<const TAccuracyFigures> Figures);
// RunOutputs: one output list per run of Inputs. Raises as MeasureAccuracy does, and
// Exception "Accuracy: <n> runs for 6 ranges".
TAccuracyResult JudgeAccuracy(const TAccuracyInputs& Inputs,
                              std::span<const std::vector<TAccuracyOutput>> RunOutputs,
                              const TAccuracyOutput& ZeroOutput);

// The three steps together, in this process.
TAccuracyResult KernelAccuracy(const TAccuracyInputs& Inputs, const TKernelCall& Call);
TAccuracyFigures DataAccuracy(std::span<const TAccuracyBlock> DataBlocks, const TKernelCall& Call);

}  // namespace trelvik
