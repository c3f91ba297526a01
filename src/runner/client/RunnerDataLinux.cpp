#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/Exceptions.h"
#include "runner/client/RunnerData.h"

#ifndef F_SEAL_FUTURE_WRITE
#define F_SEAL_FUTURE_WRITE 0x0010
#endif

namespace trelvik {
namespace {

using namespace runner;

[[noreturn]] void RaiseOS(const std::string& What, int Error) {
  throw EOSError(What + " failed. " + std::strerror(Error), Error);
}

}  // namespace

TRunnerData::TRunnerData(std::span<const TTestData> Validate, std::span<const TTestData> Benchmark)
    : FValidate(Validate), FBenchmark(Benchmark) {
  FFd = memfd_create("trelvik-data", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (FFd < 0) RaiseOS("memfd_create", errno);
  TDataHeader header;
  header.ValidateCount = Validate.size();
  header.BenchmarkCount = Benchmark.size();
  const size_t size = sizeof header + (Validate.size() + Benchmark.size()) * sizeof(TTestData);
  if (ftruncate(FFd, static_cast<off_t>(size)) != 0) RaiseOS("ftruncate", errno);
  void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, FFd, 0);
  if (m == MAP_FAILED) RaiseOS("mmap", errno);
  auto* bytes = static_cast<unsigned char*>(m);
  std::memcpy(bytes, &header, sizeof header);
  if (!Validate.empty()) std::memcpy(bytes + sizeof header, Validate.data(), Validate.size_bytes());
  if (!Benchmark.empty())
    std::memcpy(bytes + sizeof header + Validate.size_bytes(), Benchmark.data(),
                Benchmark.size_bytes());
  munmap(m, size);
  // From here on nobody, the program included, can change what the runners read.
  if (fcntl(FFd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL) != 0)
    RaiseOS("fcntl(F_ADD_SEALS)", errno);
}

TRunnerData::~TRunnerData() {
  if (FFd >= 0) close(FFd);
  for (const TExchangeArea& area : FExchange) {
    if (area.Base != nullptr) munmap(area.Base, area.Size);
    if (area.Fd >= 0) close(area.Fd);
  }
}

size_t TRunnerData::MaxBlocks() const {
  return std::max({FValidate.size(), FBenchmark.size(), MinExchangeCapacity});
}

TRunnerData::TExchangeArea TRunnerData::MakeExchange(size_t MaxBlocks) {
  TExchangeArea area;
  area.Size = ExchangeSize(MaxBlocks);
  area.Fd = memfd_create("trelvik-exchange", MFD_CLOEXEC);
  if (area.Fd < 0) RaiseOS("memfd_create", errno);
  if (ftruncate(area.Fd, static_cast<off_t>(area.Size)) != 0) {
    const int err = errno;
    close(area.Fd);
    RaiseOS("ftruncate", err);
  }
  void* m = mmap(nullptr, area.Size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, area.Fd, 0);
  if (m == MAP_FAILED) {
    const int err = errno;
    close(area.Fd);
    RaiseOS("mmap", err);
  }
  area.Base = static_cast<unsigned char*>(m);
  return area;
}

bool TRunnerData::TakeExchange(TExchangeArea& Area) const {
  for (size_t i = 0; i < FExchange.size(); ++i) {
    if (FExchangeTaken[i]) continue;
    if (FExchange[i].Base == nullptr) FExchange[i] = MakeExchange(MaxBlocks());
    FExchangeTaken[i] = true;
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
