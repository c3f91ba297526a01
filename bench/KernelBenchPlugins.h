#pragma once
// Kernel plug-ins for trelvik-bench, loaded into the bench's own process: unlike the program,
// which loads a plug-in only in a sandboxed runner, the bench calls a contributor's kernel
// directly, so that its time per block is measured as the built-in kernels' is.

#include <string>
#include <vector>

#include "idct/IDCTTypes.h"

namespace trelvik::bench {

struct TPluginKernel {
  std::string Name;
  TIDCTFunction Function = nullptr;
};

// The kernels of every plug-in KernelPath names (colon-separated files or folders of *.so, as
// $TRELVIK_KERNEL_PATH), in file order and then module order. A file that does not load, or
// whose module breaks the ABI's rules (abi, count 1..1024, a name and a function for each
// kernel, names not in Taken nor repeated), is left out with a line in Problems.
std::vector<TPluginKernel> LoadPluginKernels(const std::string& KernelPath,
                                             std::vector<std::string> Taken,
                                             std::vector<std::string>& Problems);

}  // namespace trelvik::bench
