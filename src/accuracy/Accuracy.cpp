/*
 * Builds coefficient blocks paired with double-precision reference samples, runs a kernel on them
 * through a callable, and reduces the sample differences to error figures held against fixed
 * limits. Random blocks go from MakeAccuracyInputs through RunKernel to JudgeAccuracy, real data
 * sets from MakeDataBlock to DataAccuracy, and both paths meet in MeasureAccuracy. Outputs are
 * matched to blocks, and runs to ranges, by index alone, so order must survive from one step to
 * the next.
 */
#include "accuracy/Accuracy.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "accuracy/IEEE1180Random.h"
#include "base/Exceptions.h"

namespace trelvik {

void ReferenceSamples(const TDoubleBlock& Dequantised, TsdSampleBlock& Sample) {
  const TDoubleBlock Pixels = InverseDCTDouble(Dequantised);
  // Rounding comes before the shift and clamp: 127.5 becomes 128, then 256, and is stored as 255.
  // The clamp also keeps the conversion to uint8_t defined.
  for (size_t i = 0; i < 64; ++i)
    Sample[i] = static_cast<uint8_t>(std::clamp(RoundHalfUp(Pixels[i]) + 128, 0.0, 255.0));
}

std::vector<TAccuracyBlock> MakeAccuracyBlocks(const TAccuracyRange& Range, int Count) {
  // A range and its negated partner draw the same sequence, so their pixels are exact mirrors:
  // -128 in one run is 128 in the other.
  TIEEE1180Random Random;
  // A negative Count gives an empty list instead of wrapping to a huge size.
  std::vector<TAccuracyBlock> Blocks(static_cast<size_t>(std::max(Count, 0)));
  for (TAccuracyBlock& Block : Blocks) {
    TDoubleBlock Pixels;
    for (double& p : Pixels) {
      const int32_t r = Random.Next(Range.Low, Range.High);
      p = Range.Negated ? -r : r;
    }
    const TDoubleBlock Transformed = ForwardDCTDouble(Pixels);
    TDoubleBlock Coefficients;
    for (size_t i = 0; i < 64; ++i) {
      Coefficients[i] =
          std::clamp(RoundHalfUp(Transformed[i]), double{ACCURACYCOEFMIN}, double{ACCURACYCOEFMAX});
      Block.Coef[i] = static_cast<int16_t>(Coefficients[i]);
      Block.Quant[i] = cIAccConstScale;
    }
    // The reference starts from the rounded and clipped coefficients, not from Pixels, so the
    // kernel is not charged for what that rounding lost.
    ReferenceSamples(Coefficients, Block.Reference);
  }
  return Blocks;
}

TAccuracyBlock MakeZeroBlock() {
  TAccuracyBlock Block{};
  std::fill(std::begin(Block.Quant), std::end(Block.Quant), cIAccConstScale);
  std::fill(std::begin(Block.Reference), std::end(Block.Reference), uint8_t{128});
  return Block;
}

TAccuracyBlock MakeDataBlock(const TsdCoefBlock& Coef, const TsdIntArray64& Quant) {
  TAccuracyBlock Block{};
  std::memcpy(Block.Coef, Coef, sizeof(TsdCoefBlock));
  std::memcpy(Block.Quant, Quant, sizeof(TsdIntArray64));
  // Quant carries the fixed-point scale, so it is divided out: coefficient 3 with entry 1024 gives
  // 3 * 1024 / 512 = 6. Converting to double first keeps the product from overflowing an integer.
  TDoubleBlock Dequantised;
  for (size_t i = 0; i < 64; ++i)
    Dequantised[i] = static_cast<double>(Coef[i]) * Quant[i] / cIAccConstScale;
  ReferenceSamples(Dequantised, Block.Reference);
  return Block;
}

TAccuracyInputs MakeAccuracyInputs(int BlocksPerRun) {
  TAccuracyInputs Inputs;
  for (size_t r = 0; r < ACCURACYRANGES.size(); ++r)
    Inputs.Runs[r] = MakeAccuracyBlocks(ACCURACYRANGES[r], BlocksPerRun);
  Inputs.Zero = MakeZeroBlock();
  return Inputs;
}

TKernelCall CallKernel(TIDCTFunction Kernel) {
  // The kernel takes writable arrays, so without the copies one that changed its inputs would
  // alter blocks still needed by later calls. Sample is passed straight through.
  return [Kernel](const TsdCoefBlock& Coef, const TsdIntArray64& Quant, TsdSampleBlock& Sample) {
    TsdCoefBlock CoefCopy;
    TsdIntArray64 QuantCopy;
    TsdIntArray64 Wrksp{};
    std::memcpy(CoefCopy, Coef, sizeof(TsdCoefBlock));
    std::memcpy(QuantCopy, Quant, sizeof(TsdIntArray64));
    Kernel(CoefCopy, QuantCopy, Sample, Wrksp);
  };
}

std::vector<TAccuracyOutput> RunKernel(const TKernelCall& Call,
                                       std::span<const TAccuracyBlock> Blocks) {
  // The outputs start zeroed, so a sample the kernel leaves unwritten is measured as 0.
  std::vector<TAccuracyOutput> Outputs(Blocks.size());
  for (size_t b = 0; b < Blocks.size(); ++b)
    Call(Blocks[b].Coef, Blocks[b].Quant, Outputs[b].Sample);
  return Outputs;
}

namespace {

void SetFlags(TAccuracyFigures& F) {
  F.PeakWithin = F.PeakError <= ACCURACYPEAKLIMIT;
  F.PositionMSEWithin = F.WorstPositionMSE <= ACCURACYPOSITIONMSELIMIT;
  F.OverallMSEWithin = F.OverallMSE <= ACCURACYOVERALLMSELIMIT;
  F.PositionMeanWithin = F.WorstPositionMeanError <= ACCURACYPOSITIONMEANLIMIT;
  F.OverallMeanWithin = F.OverallMeanError <= ACCURACYOVERALLMEANLIMIT;
}

}  // namespace

TAccuracyFigures MeasureAccuracy(std::span<const TAccuracyBlock> Blocks,
                                 std::span<const TAccuracyOutput> Outputs) {
  if (Blocks.size() != Outputs.size())
    throw Exception("Accuracy: " + std::to_string(Outputs.size()) + " outputs for " +
                    std::to_string(Blocks.size()) + " blocks");
  // Errors are integers: the sums stay exact, and the figures are the same on any machine.
  int64_t Sum[64] = {};
  int64_t SumSquares[64] = {};
  int Peak = 0;
  for (size_t b = 0; b < Blocks.size(); ++b)
    for (size_t i = 0; i < 64; ++i) {
      // Widening to int keeps the sign; the error lies in -255..255 and its square is at most
      // 65025.
      const int e = int{Outputs[b].Sample[i]} - int{Blocks[b].Reference[i]};
      Sum[i] += e;
      SumSquares[i] += e * e;
      Peak = std::max(Peak, std::abs(e));
    }
  TAccuracyFigures F;
  F.Blocks = static_cast<int64_t>(Blocks.size());
  F.PeakError = Peak;
  // An empty set skips the divisions, keeps its zero figures and so counts as within the limits.
  if (F.Blocks > 0) {
    const double n = static_cast<double>(F.Blocks);
    int64_t Total = 0, TotalSquares = 0;
    for (size_t i = 0; i < 64; ++i) {
      // With 10000 blocks, a position off by 1 in 600 of them has an MSE of 0.06, just within the
      // limit; 601 exceeds it.
      F.WorstPositionMSE = std::max(F.WorstPositionMSE, static_cast<double>(SumSquares[i]) / n);
      F.WorstPositionMeanError =
          std::max(F.WorstPositionMeanError, std::abs(static_cast<double>(Sum[i]) / n));
      // Signed sums let positions with opposite bias cancel in the overall mean; the per-position
      // figure above still shows them.
      Total += Sum[i];
      TotalSquares += SumSquares[i];
    }
    F.OverallMSE = static_cast<double>(TotalSquares) / (64 * n);
    F.OverallMeanError = std::abs(static_cast<double>(Total) / (64 * n));
  }
  SetFlags(F);
  return F;
}

// The maxima may come from different sets, yet the result is within the limits exactly when every
// set is, since each limit is tested on its own.
TAccuracyFigures WorstFigures(std::span<const TAccuracyFigures> Figures) {
  TAccuracyFigures W;
  for (const TAccuracyFigures& F : Figures) {
    W.Blocks += F.Blocks;
    W.PeakError = std::max(W.PeakError, F.PeakError);
    W.WorstPositionMSE = std::max(W.WorstPositionMSE, F.WorstPositionMSE);
    W.OverallMSE = std::max(W.OverallMSE, F.OverallMSE);
    W.WorstPositionMeanError = std::max(W.WorstPositionMeanError, F.WorstPositionMeanError);
    W.OverallMeanError = std::max(W.OverallMeanError, F.OverallMeanError);
  }
  SetFlags(W);
  return W;
}

TAccuracyResult JudgeAccuracy(const TAccuracyInputs& Inputs,
                              std::span<const std::vector<TAccuracyOutput>> RunOutputs,
                              const TAccuracyOutput& ZeroOutput) {
  // Checked first because the loop below uses one index for RunOutputs, Inputs.Runs and
  // ACCURACYRANGES.
  if (RunOutputs.size() != Inputs.Runs.size())
    throw Exception("Accuracy: " + std::to_string(RunOutputs.size()) + " runs for " +
                    std::to_string(ACCURACYRANGES.size()) + " ranges");
  TAccuracyResult Result;
  std::vector<TAccuracyFigures> Figures;
  for (size_t r = 0; r < RunOutputs.size(); ++r) {
    Figures.push_back(MeasureAccuracy(Inputs.Runs[r], RunOutputs[r]));
    Result.Runs.push_back({ACCURACYRANGES[r], Figures.back()});
  }
  Result.Worst = WorstFigures(Figures);
  // This match must be exact: a single 127 or 129 fails here although the peak limit would allow
  // it.
  Result.AllZeroPassed =
      std::memcmp(ZeroOutput.Sample, Inputs.Zero.Reference, sizeof(TsdSampleBlock)) == 0;
  return Result;
}

TAccuracyResult KernelAccuracy(const TAccuracyInputs& Inputs, const TKernelCall& Call) {
  std::vector<std::vector<TAccuracyOutput>> RunOutputs;
  for (const auto& Blocks : Inputs.Runs) RunOutputs.push_back(RunKernel(Call, Blocks));
  TAccuracyOutput ZeroOutput{};
  Call(Inputs.Zero.Coef, Inputs.Zero.Quant, ZeroOutput.Sample);
  return JudgeAccuracy(Inputs, RunOutputs, ZeroOutput);
}

TAccuracyFigures DataAccuracy(std::span<const TAccuracyBlock> DataBlocks, const TKernelCall& Call) {
  return MeasureAccuracy(DataBlocks, RunKernel(Call, DataBlocks));
}

}  // namespace trelvik
