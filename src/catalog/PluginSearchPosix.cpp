/*
 * Fills the search from the process environment; an empty XDG_DATA_HOME counts as unset, and when
 * HOME gives nothing either, DataHome stays empty and FindPluginFiles skips that folder.
 */
#include <cstdlib>

#include "catalog/PluginSearch.h"

namespace trelvik {

TPluginSearch PluginSearchFromEnvironment(const std::string& ProgramDir) {
  TPluginSearch search;
  if (const char* path = std::getenv("TRELVIK_KERNEL_PATH")) search.KernelPath = path;
  search.ProgramDir = ProgramDir;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0')
    search.DataHome = xdg;
  else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    search.DataHome = std::string(home) + "/.local/share";
  return search;
}

}  // namespace trelvik
