// Fuzzes the test-data loader: any text either loads or raises one of the loader's errors,
// and what loads writes back to the same data sets.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/Exceptions.h"
#include "validation/TestData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace trelvik;
  TTestDataArray Sets;
  try {
    Sets = ParseTestData(std::string_view(reinterpret_cast<const char*>(Data), Size), "f.txt");
  } catch (const Exception&) {
    return 0;
  }
  const TTestDataArray Back = ParseTestData(FormatTestData(Sets), "f.txt");
  if (Back.size() != Sets.size() ||
      (!Sets.empty() && std::memcmp(Back.data(), Sets.data(), Sets.size() * sizeof Sets[0]) != 0))
    std::abort();
  return 0;
}
