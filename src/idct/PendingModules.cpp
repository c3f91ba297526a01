// Temporary: the candidate modules are being written; until then their export lists are empty
// so that everything linking the kernel library builds.
#include "idct/KernelModules.h"

namespace trelvik {

std::span<const TKernelExport> IDCT_GMV_UnitKernels() {
  return {};
}
std::span<const TKernelExport> IDCT_PQ_UnitKernels() {
  return {};
}
std::span<const TKernelExport> IDCT_KW_UnitKernels() {
  return {};
}

}  // namespace trelvik
