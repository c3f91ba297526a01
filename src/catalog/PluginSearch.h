#pragma once
// Where plug-in files are looked for. Every path found is absolute: a runner opens the file
// from a private folder of its own, where a path relative to ours names nothing.

#include <string>
#include <vector>

namespace trelvik {

// In this order: each entry of KernelPath (colon-separated files or folders), the folder
// "kernels" beside the program, DataHome/trelvik/kernels (DataHome: $XDG_DATA_HOME, else
// ~/.local/share). A folder gives its "*.so" files in name order; a file named twice is taken
// once, at its first place. Never the current folder unless a path names it. A relative entry
// is resolved against CurrentDir (the current folder when empty).
struct TPluginSearch {
  std::string KernelPath;  // $TRELVIK_KERNEL_PATH
  std::string ProgramDir;  // the program file's folder
  std::string DataHome;    // $XDG_DATA_HOME, or $HOME/.local/share
  std::string CurrentDir;  // where relative entries start; empty: the current folder
};
TPluginSearch PluginSearchFromEnvironment(const std::string& ProgramDir);
std::vector<std::string> FindPluginFiles(const TPluginSearch& Search);

}  // namespace trelvik
