/*
 * Puts the data sets in a memfd that is sized, filled through a temporary mapping and then sealed;
 * the destructor closes it and frees the exchange areas.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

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
  FHandle = memfd_create("trelvik-data", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (FHandle < 0) RaiseOS("memfd_create", errno);
  const size_t size = AreaSize();
  // A new memfd has length zero, and touching mapped pages past its end raises SIGBUS, so it gets
  // its size first.
  if (ftruncate(FHandle, static_cast<off_t>(size)) != 0) RaiseOS("ftruncate", errno);
  void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, FHandle, 0);
  if (m == MAP_FAILED) RaiseOS("mmap", errno);
  FillArea(static_cast<unsigned char*>(m));
  // Must come before the sealing: F_SEAL_FUTURE_WRITE stops new writable mappings but leaves an
  // existing one writable.
  munmap(m, size);
  // From here on nobody, the program included, can change what the runners read.
  if (fcntl(FHandle, F_ADD_SEALS,
            F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL) != 0)
    RaiseOS("fcntl(F_ADD_SEALS)", errno);
}

TRunnerData::~TRunnerData() {
  if (FHandle >= 0) close(FHandle);
  for (TExchangeArea& area : FExchange) FreeSharedArea(area);
}

}  // namespace trelvik
