#pragma once
// The data sets as every runner of one program run sees them, and the exchange areas runners
// take one after the other.

#include <array>
#include <span>

#include "runner/client/RunnerSystem.h"
#include "runner/protocol/RunnerProtocol.h"
#include "validation/TestData.h"

namespace trelvik {

// The data sets as every runner of one program run sees them: one area, written once and sealed
// (a sealed memfd; on Windows a section the runners get only a read-only handle of).
class TRunnerData {
 public:
  TRunnerData(std::span<const TTestData> Validate, std::span<const TTestData> Benchmark);
  ~TRunnerData();
  TRunnerData(const TRunnerData&) = delete;
  TRunnerData& operator=(const TRunnerData&) = delete;

  TNativeHandle Handle() const { return FHandle; }
  std::span<const TTestData> Validate() const { return FValidate; }
  std::span<const TTestData> Benchmark() const { return FBenchmark; }
  // Where the runner reads Batch's blocks: the shared copy of the data file the batch names, or
  // the exchange area for blocks of the caller's own. Raises when the blocks are not (the first
  // ones of) the sets the batch names: the outputs would be judged against other inputs.
  runner::TSource SourceOf(const TCallBatch& Batch) const;

  // Blocks one job can take: the larger data set, and at least a few of the program's own.
  size_t MaxBlocks() const;
  // The exchange area runners use one after the other: taken by a runner for its lifetime, or
  // nothing while another holds it; returned zeroed.
  using TExchangeArea = TSharedArea;
  bool TakeExchange(TExchangeArea& Area) const;
  void ReturnExchange(const unsigned char* Base) const;
  static TExchangeArea MakeExchange(size_t MaxBlocks);

 private:
  // The area's bytes: the header, the validation sets, the benchmark sets.
  size_t AreaSize() const;
  void FillArea(unsigned char* Bytes) const;

  TNativeHandle FHandle = NoHandle;
  // Two: the runner at work and the next one, started ahead of its turn.
  mutable std::array<TExchangeArea, 2> FExchange;
  mutable std::array<bool, 2> FExchangeTaken{};
  std::span<const TTestData> FValidate;
  std::span<const TTestData> FBenchmark;
};

}  // namespace trelvik
