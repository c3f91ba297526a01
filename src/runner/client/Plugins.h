#pragma once
// Kernel plug-ins as the program sees them: where the files are found, and what each holds,
// as a sandboxed runner reports it (the program's own process never loads one).

#include <string>
#include <vector>

namespace trelvik {

// Where plug-ins are looked for, in this order: each entry of KernelPath (colon-separated
// files or folders), the folder "kernels" beside the program, DataHome/trelvik/kernels
// (DataHome: $XDG_DATA_HOME, else ~/.local/share). A folder gives its "*.so" files in name
// order; a file named twice is taken once, at its first place. Never the current folder unless
// a path names it.
struct TPluginSearch {
  std::string KernelPath;  // $TRELVIK_KERNEL_PATH
  std::string ProgramDir;  // the program file's folder
  std::string DataHome;    // $XDG_DATA_HOME, or $HOME/.local/share
};
TPluginSearch PluginSearchFromEnvironment(const std::string& ProgramDir);
std::vector<std::string> FindPluginFiles(const TPluginSearch& Search);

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
TPluginListing ListPlugin(const std::string& RunnerPath, const std::string& File, double Seconds);

// The kernels the runner itself carries (its built-in modules), as it reports them.
TPluginListing ListRunnerKernels(const std::string& RunnerPath, double Seconds);

// Lists every file, and refuses those whose kernels take a name already taken (by Taken, the
// built-in kernels, or by an earlier file).
std::vector<TPluginListing> ListPlugins(const std::string& RunnerPath,
                                        const std::vector<std::string>& Files,
                                        std::vector<std::string> Taken, double Seconds);

}  // namespace trelvik
