#pragma once
// Where plug-in files are looked for. Every path found is absolute: a runner opens the file
// from a private folder of its own, where a path relative to ours names nothing. Paths are
// UTF-8 text on every system.

#include <string>
#include <vector>

namespace trelvik {

#ifdef _WIN32
// Windows' own list separator (a colon follows every drive letter) and its DLLs; a file's
// suffix matches in any case, as the file system's names do.
inline constexpr char PLUGINPATHSEPARATOR = ';';
inline constexpr const char* PLUGINSUFFIX = ".dll";
#else
inline constexpr char PLUGINPATHSEPARATOR = ':';
inline constexpr const char* PLUGINSUFFIX = ".so";
#endif

// In this order: each entry of KernelPath (files or folders, PLUGINPATHSEPARATOR between them),
// the folder "kernels" beside the program, DataHome/trelvik/kernels (DataHome: $XDG_DATA_HOME,
// else ~/.local/share; on Windows %APPDATA%, the folder of the settings file). A folder gives
// its PLUGINSUFFIX files in name order; a file named twice is taken once, at its first place.
// Never the current folder unless a path names it. A relative entry is resolved against
// CurrentDir (the current folder when empty).
struct TPluginSearch {
  std::string KernelPath;  // $TRELVIK_KERNEL_PATH
  std::string ProgramDir;  // the program file's folder
  std::string DataHome;    // $XDG_DATA_HOME, or $HOME/.local/share; %APPDATA% on Windows
  std::string CurrentDir;  // where relative entries start; empty: the current folder
};
TPluginSearch PluginSearchFromEnvironment(const std::string& ProgramDir);
std::vector<std::string> FindPluginFiles(const TPluginSearch& Search);

}  // namespace trelvik
