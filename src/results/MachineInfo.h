#pragma once
// What a run record says about where it ran: the program and its build, the machine, and the
// files it read, filled from machine identification and the files themselves.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "results/ResultsFile.h"
#include "sysinfo/CPUIDRegisters.h"

namespace trelvik {

// The running program: its file's name, its version record, the build it comes from.
TProgramInfo DescribeProgram();
TBuildInfo DescribeBuild();

// This machine. The first call measures the processor clock (CalculateFrequencyCPU, cached
// after that); a part that cannot be found stays empty or 0 rather than failing the run.
TMachineInfo DescribeMachine();

// The names of every feature bit set in CPUID leaves 1 (EDX, ECX), 7 (EBX, ECX, EDX),
// 0x80000001 (ECX, EDX) and the invariant counter of 0x80000007, in that order, each once. A
// set bit without a name is "cpuid_<leaf>_<register>_<bit>", so none goes unreported. Cpuid
// answers one query of (leaf, sub-leaf 0).
using TCpuidQuery = std::function<TRegisters(uint32_t Leaf)>;
std::vector<std::string> CpuidFeatureNames(TCpuidQuery Cpuid);

// A data file as the run read it: its name without directory, size, SHA-256, and Sets, the
// number of data sets read from it. Raises EFOpenError when it cannot be read.
TDataFileInfo DescribeDataFile(const std::string& Path, int64_t Sets);
TPluginFileInfo DescribePluginFile(const std::string& Path);

}  // namespace trelvik
