#include "catalog/PluginSearch.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace trelvik {
namespace {

namespace fs = std::filesystem;

void AddFolder(const fs::path& Folder, std::vector<std::string>& Files) {
  std::error_code ec;
  if (!fs::is_directory(Folder, ec)) return;
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(Folder, ec)) {
    if (entry.path().extension() != ".so") continue;
    if (!entry.is_regular_file(ec)) continue;
    found.push_back(entry.path().string());
  }
  std::sort(found.begin(), found.end());
  Files.insert(Files.end(), found.begin(), found.end());
}

}  // namespace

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

std::vector<std::string> FindPluginFiles(const TPluginSearch& Search) {
  std::error_code ec;
  const fs::path current =
      Search.CurrentDir.empty() ? fs::current_path(ec) : fs::path(Search.CurrentDir);
  // "./mykernel.so" becomes "<current>/mykernel.so": no runner, listing or job, ever sees a
  // path that depends on the folder it starts in.
  const auto Absolute = [&current](const fs::path& p) {
    return (p.is_absolute() ? p : current / p).lexically_normal();
  };
  std::vector<std::string> files;
  std::stringstream entries(Search.KernelPath);
  std::string entry;
  while (std::getline(entries, entry, ':')) {
    if (entry.empty()) continue;  // an empty entry is not the current folder
    const fs::path p = Absolute(entry);
    if (fs::is_directory(p, ec))
      AddFolder(p, files);
    else
      files.push_back(p.string());
  }
  if (!Search.ProgramDir.empty()) AddFolder(Absolute(Search.ProgramDir) / "kernels", files);
  if (!Search.DataHome.empty()) AddFolder(Absolute(Search.DataHome) / "trelvik" / "kernels", files);
  // The same file reached twice loads once, where it was first found.
  std::vector<std::string> unique;
  std::vector<std::string> seen;
  for (const std::string& f : files) {
    const std::string canonical = fs::weakly_canonical(f, ec).string();
    const std::string key = ec ? f : canonical;
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    unique.push_back(f);
  }
  return unique;
}

}  // namespace trelvik
