/*
 * Builds a command line as text and runs nothing itself. KernelCompareCommand puts an optional
 * environment assignment in front, then the tool, the kernel and the data file, passing these
 * three through ShellWord so that a name with blanks stays one argument. The set number follows
 * only when one is given.
 */
#include "catalog/KernelCommand.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "base/FileSystem.h"

namespace trelvik {

std::string ShellWord(const std::string& Text) {
#ifdef _WIN32
  // cmd.exe: '%' expands variables even in quotes, so it is no plain character either.
  constexpr std::string_view PlainMarks = "_-./\\+,:=@";
#else
  constexpr std::string_view PlainMarks = "_-./+,:=@%";
#endif
  // Empty text does not count as plain: unquoted, it would vanish from the command line.
  const bool Plain = !Text.empty() && std::all_of(Text.begin(), Text.end(), [&](char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') ||
           PlainMarks.find(C) != std::string_view::npos;
  });
  if (Plain) return Text;
#ifdef _WIN32
  return '"' + Text + '"';
#else
  std::string Quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the word, adds \' and reopens
  // it: it's becomes 'it'\''s'.
  for (char C : Text) Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Quoted + "'";
#endif
}

std::string KernelCompareCommand(const std::string& ToolDir, const std::string& Kernel,
                                 const std::string& PluginFile, const std::string& File,
                                 std::optional<int64_t> Set) {
  std::error_code Error;
  const std::filesystem::path Absolute = std::filesystem::absolute(File, Error);
  std::string Command;
#ifdef _WIN32
  if (!PluginFile.empty()) Command = "set \"TRELVIK_KERNEL_PATH=" + PluginFile + "\" && ";
#else
  if (!PluginFile.empty()) Command = "TRELVIK_KERNEL_PATH=" + ShellWord(PluginFile) + " ";
#endif
  const std::string Tool =
      ToolDir.empty() ? "trelvik-kernel" : PathInDirectory(ToolDir, "trelvik-kernel");
  // When no absolute path can be formed, File goes in as it was given.
  Command += ShellWord(Tool) + " compare " + ShellWord(Kernel) + " " +
             ShellWord(Error ? File : Absolute.lexically_normal().string());
  if (Set) Command += " --set " + std::to_string(*Set);
  return Command;
}

}  // namespace trelvik
