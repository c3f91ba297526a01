#pragma once
// What a kernel plug-in holds, as a sandboxed runner reports it (the program's own process
// never loads one). Where the files are found is the catalog's (catalog/PluginSearch.h).

#include <string>
#include <vector>

namespace trelvik {

struct TPluginKernelInfo {
  std::string Name;
  char Digit = '?';  // the entry address modulo 16, in the runner
};

struct TPluginListing {
  std::string File;
  std::vector<TPluginKernelInfo> Kernels;
  std::string Rejected;  // why the file is refused; empty when it loaded
};

// Loads File in a runner of its own (under the loading policy, with a watchdog of Seconds) and
// returns what it holds, or why it is refused, including a runner that crashed, exited or hung
// while loading it.
// With RequireConfinement, a runner that cannot be confined refuses the file ("could not
// confine the kernel") before it opens it.
TPluginListing ListPlugin(const std::string& RunnerPath, const std::string& File, double Seconds,
                          bool RequireConfinement = false);

// The kernels the runner itself carries (its built-in modules), as it reports them.
TPluginListing ListRunnerKernels(const std::string& RunnerPath, double Seconds);

// Lists every file, and refuses those whose kernels take a name already taken (by Taken, the
// built-in kernels, or by an earlier file).
std::vector<TPluginListing> ListPlugins(const std::string& RunnerPath,
                                        const std::vector<std::string>& Files,
                                        std::vector<std::string> Taken, double Seconds,
                                        bool RequireConfinement = false);

}  // namespace trelvik
