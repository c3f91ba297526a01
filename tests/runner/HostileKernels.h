#pragma once
// Kernels that do what a kernel must not, one per way of failing, for the runner's tests. They
// live in the test tree only and are carried by the test runner, never by the program's.

#include <span>

#include "idct/IDCTTypes.h"

namespace trelvik::test {

std::span<const TKernelExport> HostileKernels();
// Kernels that try to score better than their work when timed (HostileTimingKernels.cpp).
std::span<const TKernelExport> HostileTimingKernels();

}  // namespace trelvik::test
