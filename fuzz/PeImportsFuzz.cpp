// Fuzzes the import-table check of Windows plug-ins, for both machines: any bytes give a
// reason or pass, a file passes only with imports that are all allowed, and every name it
// reports is printable and no longer than a path.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner/client/PeImports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace trelvik;
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  for (const TPeMachine machine : {TPeMachine::Amd64, TPeMachine::I386}) {
    std::vector<std::string> imports;
    const std::string problem = PeImportProblem(bytes, machine, imports);
    for (const std::string& name : imports) {
      if (name.empty() || name.size() > 260) std::abort();
      for (const char c : name)
        if (c < 0x20 || c >= 0x7F) std::abort();
      if (problem.empty() && !IsSystemDll(name)) std::abort();
    }
  }
  return 0;
}
