/*
 * Lays out the shared data area and lends out the exchange areas. AreaSize and FillArea must agree
 * on one layout: header, validation sets, benchmark sets, with no gaps. TakeExchange and
 * ReturnExchange share FExchange and FExchangeTaken; a slot's area is made on first use and reused
 * afterwards. SourceOf tells which area holds a batch's blocks.
 */
#include "runner/client/RunnerData.h"

#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"

namespace trelvik {

using namespace runner;

size_t TRunnerData::AreaSize() const {
  return sizeof(TDataHeader) + (FValidate.size() + FBenchmark.size()) * sizeof(TTestData);
}

void TRunnerData::FillArea(unsigned char* Bytes) const {
  TDataHeader header;
  header.ValidateCount = FValidate.size();
  header.BenchmarkCount = FBenchmark.size();
  std::memcpy(Bytes, &header, sizeof header);
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!FValidate.empty())
    std::memcpy(Bytes + sizeof header, FValidate.data(), FValidate.size_bytes());
  if (!FBenchmark.empty())
    std::memcpy(Bytes + sizeof header + FValidate.size_bytes(), FBenchmark.data(),
                FBenchmark.size_bytes());
}

size_t TRunnerData::MaxBlocks() const {
  return std::max({FValidate.size(), FBenchmark.size(), MinExchangeCapacity});
}

TRunnerData::TExchangeArea TRunnerData::MakeExchange(size_t MaxBlocks) {
  return MakeSharedArea("trelvik-exchange", ExchangeSize(MaxBlocks), true, true);
}

bool TRunnerData::TakeExchange(TExchangeArea& Area) const {
  for (size_t i = 0; i < FExchange.size(); ++i) {
    if (FExchangeTaken[i]) continue;
    if (FExchange[i].Base == nullptr) FExchange[i] = MakeExchange(MaxBlocks());
    FExchangeTaken[i] = true;
    // The caller gets a copy of the slot's entry; the slot keeps its own, which ReturnExchange
    // finds again by Base.
    Area = FExchange[i];
    return true;
  }
  return false;
}

void TRunnerData::ReturnExchange(const unsigned char* Base) const {
  for (size_t i = 0; i < FExchange.size(); ++i) {
    if (FExchange[i].Base != Base) continue;
    // Zeroed: nothing one runner left in it reaches the next. Its pages stay (the pool holds
    // two areas, whatever the number of runners), so the next runner need not have them
    // allocated and cleared again, which costs several times as much.
    std::memset(FExchange[i].Base, 0, FExchange[i].Size);
    FExchangeTaken[i] = false;
  }
}

TSource TRunnerData::SourceOf(const TCallBatch& Batch) const {
  const auto Named = [&Batch](std::span<const TTestData> Sets, TSource Source) {
    // Compares addresses, not contents: the first 3 of 10 sets pass, while a batch starting at the
    // second set throws, as does an equal copy held elsewhere.
    if (Batch.Blocks.data() != Sets.data() || Batch.Blocks.size() > Sets.size())
      throw Exception("The batch's blocks are not the data sets it names");
    return Source;
  };
  switch (Batch.Source) {
    case TBlockSource::ValidateData:
      return Named(FValidate, TSource::ValidateData);
    case TBlockSource::BenchmarkData:
      return Named(FBenchmark, TSource::BenchmarkData);
    case TBlockSource::Own:
      break;
  }
  return TSource::Exchange;
}

}  // namespace trelvik
