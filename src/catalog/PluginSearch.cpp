#include "catalog/PluginSearch.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace trelvik {
namespace {

namespace fs = std::filesystem;

// UTF-8 text to a path and back: the narrow forms of std::filesystem are the ANSI code page on
// Windows, which cannot hold every name.
fs::path PathOf(const std::string& Text) {
  return fs::path(std::u8string(Text.begin(), Text.end()));
}

std::string TextOf(const fs::path& Path) {
  const std::u8string Text = Path.u8string();
  return std::string(Text.begin(), Text.end());
}

bool IsPluginFileName(const fs::path& Path) {
  std::string Suffix = TextOf(Path.extension());
#ifdef _WIN32
  std::transform(Suffix.begin(), Suffix.end(), Suffix.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
#endif
  return Suffix == PLUGINSUFFIX;
}

void AddFolder(const fs::path& Folder, std::vector<std::string>& Files) {
  std::error_code ec;
  if (!fs::is_directory(Folder, ec)) return;
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(Folder, ec)) {
    if (!IsPluginFileName(entry.path())) continue;
    if (!entry.is_regular_file(ec)) continue;
    found.push_back(TextOf(entry.path()));
  }
  std::sort(found.begin(), found.end());
  Files.insert(Files.end(), found.begin(), found.end());
}

}  // namespace

std::vector<std::string> FindPluginFiles(const TPluginSearch& Search) {
  std::error_code ec;
  const fs::path current =
      Search.CurrentDir.empty() ? fs::current_path(ec) : PathOf(Search.CurrentDir);
  // "./mykernel.so" becomes "<current>/mykernel.so": no runner, listing or job, ever sees a
  // path that depends on the folder it starts in.
  const auto Absolute = [&current](const fs::path& p) {
    return (p.is_absolute() ? p : current / p).lexically_normal();
  };
  std::vector<std::string> files;
  std::stringstream entries(Search.KernelPath);
  std::string entry;
  while (std::getline(entries, entry, PLUGINPATHSEPARATOR)) {
    if (entry.empty()) continue;  // an empty entry is not the current folder
    const fs::path p = Absolute(PathOf(entry));
    if (fs::is_directory(p, ec))
      AddFolder(p, files);
    else
      files.push_back(TextOf(p));
  }
  if (!Search.ProgramDir.empty()) AddFolder(Absolute(PathOf(Search.ProgramDir)) / "kernels", files);
  if (!Search.DataHome.empty())
    AddFolder(Absolute(PathOf(Search.DataHome)) / "trelvik" / "kernels", files);
  // The same file reached twice loads once, where it was first found.
  std::vector<std::string> unique;
  std::vector<std::string> seen;
  for (const std::string& f : files) {
    const fs::path canonical = fs::weakly_canonical(PathOf(f), ec);
    const std::string key = ec ? f : TextOf(canonical);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    unique.push_back(f);
  }
  return unique;
}

}  // namespace trelvik
