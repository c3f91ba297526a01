#include "catalog/KernelCommand.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace trelvik {

std::string ShellWord(const std::string& Text) {
  const bool Plain = !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') ||
           std::string_view("_-./+,:=@%").find(C) != std::string_view::npos;
  });
  if (Plain) return Text;
  std::string Quoted = "'";
  for (char C : Text) Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Quoted + "'";
}

std::string KernelCompareCommand(const std::string& ToolDir, const std::string& Kernel,
                                 const std::string& PluginFile, const std::string& File,
                                 std::optional<int64_t> Set) {
  std::error_code Error;
  const std::filesystem::path Absolute = std::filesystem::absolute(File, Error);
  std::string Command;
  if (!PluginFile.empty()) Command = "TRELVIK_KERNEL_PATH=" + ShellWord(PluginFile) + " ";
  const std::string Tool = ToolDir.empty() ? "trelvik-kernel" : ToolDir + "/trelvik-kernel";
  Command += ShellWord(Tool) + " compare " + ShellWord(Kernel) + " " +
             ShellWord(Error ? File : Absolute.lexically_normal().string());
  if (Set) Command += " --set " + std::to_string(*Set);
  return Command;
}

}  // namespace trelvik
