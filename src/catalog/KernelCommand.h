#pragma once
// The trelvik-kernel command line that shows a kernel on one data set, as the program and the
// tools print it: pasted into a shell in any folder it runs as printed, the tool named by its
// path beside the program and a plug-in's file handed over in TRELVIK_KERNEL_PATH (the tool
// sees the plug-ins of that variable and the kernels folders, not a file the program was told
// of some other way).

#include <cstdint>
#include <optional>
#include <string>

namespace trelvik {

// Text as one shell word: unchanged when it holds only characters no shell treats specially,
// else in single quotes; on Windows, for cmd.exe, in double quotes (no file name holds one).
std::string ShellWord(const std::string& Text);

// "[TRELVIK_KERNEL_PATH=PLUGIN ]TOOLDIR/trelvik-kernel compare KERNEL FILE[ --set N]"; File is
// made absolute against the current folder, PluginFile empty for a built-in kernel. On Windows
// as cmd.exe takes it: "[set "TRELVIK_KERNEL_PATH=PLUGIN" && ]TOOLDIR\trelvik-kernel ...".
std::string KernelCompareCommand(const std::string& ToolDir, const std::string& Kernel,
                                 const std::string& PluginFile, const std::string& File,
                                 std::optional<int64_t> Set);

}  // namespace trelvik
