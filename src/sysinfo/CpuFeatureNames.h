#pragma once
// Every feature bit a processor reports, by the names /proc/cpuinfo gives them.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sysinfo/CPUIDRegisters.h"

namespace trelvik {

// The names of every feature bit set in CPUID leaves 1 (EDX, ECX), 7 (EBX, ECX, EDX),
// 0x80000001 (ECX, EDX) and the invariant counter of 0x80000007, in that order, each once. A
// set bit without a name is "cpuid_<leaf>_<register>_<bit>", so none goes unreported. Cpuid
// answers one query of (leaf, sub-leaf 0).
using TCpuidQuery = std::function<TRegisters(uint32_t Leaf)>;
std::vector<std::string> CpuidFeatureNames(TCpuidQuery Cpuid);

}  // namespace trelvik
