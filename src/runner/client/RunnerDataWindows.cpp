// The data sets in a section object: written once through a view that is then let go, the
// program's own handle reduced to reading, and every runner given a read-only handle of it.

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "base/Exceptions.h"
#include "runner/client/RunnerData.h"

namespace trelvik {

TRunnerData::TRunnerData(std::span<const TTestData> Validate, std::span<const TTestData> Benchmark)
    : FValidate(Validate), FBenchmark(Benchmark) {
  TSharedArea area = MakeSharedArea("trelvik-data", AreaSize(), true, false);
  FillArea(area.Base);
  UnmapViewOfFile(area.Base);
  // From here on the program cannot map it writable again either.
  HANDLE readOnly = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), area.Handle, GetCurrentProcess(), &readOnly,
                       FILE_MAP_READ, FALSE, DUPLICATE_CLOSE_SOURCE))
    throw EOSError(std::string("DuplicateHandle failed. ") + std::strerror(EACCES), EACCES);
  FHandle = readOnly;
}

TRunnerData::~TRunnerData() {
  CloseNativeHandle(FHandle);
  for (TExchangeArea& area : FExchange) FreeSharedArea(area);
}

}  // namespace trelvik
