#pragma once
// Loading a kernel plug-in inside the runner: the library is opened, its module function
// called, and everything it returns checked before any of it is believed. Runs under the
// loading policy; afterwards the library's writable memory is made read-only, so a kernel
// cannot keep results between calls there.

#include <string>
#include <vector>

#include "idct/IDCTTypes.h"

namespace trelvik::runner {

struct TPluginKernel {
  std::string Name;
  TIDCTFunction Function = nullptr;
};

struct TPlugin {
  std::string File;
  std::vector<TPluginKernel> Kernels;
  std::string Rejected;  // why the file was refused; empty when it loaded
};

// Loads File. Names in Taken (the built-in kernels) may not be reused.
// Opens Path (the plug-in's bytes; File is what it is called).
TPlugin LoadPlugin(const std::string& File, const std::string& Path,
                   const std::vector<std::string>& Taken);

// Makes the writable segments of every loaded plug-in read-only. False when one could not be.
bool SealPlugins(std::string& Error);

}  // namespace trelvik::runner
