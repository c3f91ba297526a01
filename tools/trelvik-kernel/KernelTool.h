#pragma once
// trelvik-kernel: run one kernel on one data set, or compare a kernel with the reference over
// a whole data file. The commands write to the streams they are given and return the exit
// code, so tests run them in-process.

#include <iosfwd>
#include <string>
#include <vector>

namespace trelvik {

struct TFunctionRegistry;

// Exit codes: 0 success (compare: every sample within 1 of the reference), 1 a kernel failed
// (compare: a sample off by more than 1, or a data set on which a kernel raised), 2 a usage
// error, an unknown kernel, a data set index out of range, an unreadable data file, or a
// runner that cannot start for the kernel (or dies before its first data set).
int RunKernelTool(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

// The runner the tool starts for each kernel; by default trelvik-runner beside the program.
void SetKernelToolRunner(const std::string& RunnerPath);

// The tool's own registry: filled from the catalog on first use, kept for the process.
TFunctionRegistry& KernelToolRegistry();

}  // namespace trelvik
