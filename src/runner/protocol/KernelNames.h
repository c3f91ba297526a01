#pragma once
// The rules a plug-in kernel's name must meet, checked by the runner when it loads a plug-in
// and again by the program over what a runner lists (the runner may say anything).

#include <cstddef>
#include <string>

namespace trelvik::runner {

inline constexpr size_t MaxKernelName = 200;
inline constexpr unsigned MaxPluginKernels = 1024;

// Why Name cannot be a kernel's name, or empty: it must be printable text without spaces of
// at most MaxKernelName characters, of the naming convention (a number field that is an
// integer).
std::string KernelNameProblem(const char* Name);

}  // namespace trelvik::runner
