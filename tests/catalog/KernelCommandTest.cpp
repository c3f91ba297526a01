// The trelvik-kernel command a failure prints, as the system's shell takes it when pasted: POSIX
// shells' single quotes on Linux, cmd.exe's double quotes and "set" on Windows.

#include "catalog/KernelCommand.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

TEST(KernelCommandTest, TheCommandReadsAsTheSystemsShellTakesIt) {
  const struct {
    const char* ToolDir;
    const char* Plugin;
    const char* File;
    std::optional<int64_t> Set;
    const char* Command;
  } Cases[] = {
#ifdef _WIN32
      {"", "", "C:\\x\\f.txt", 3, "trelvik-kernel compare K C:\\x\\f.txt --set 3"},
      {"C:\\t", "", "C:\\x\\..\\f.txt", std::nullopt, "C:\\t\\trelvik-kernel compare K C:\\f.txt"},
      {"C:\\Program Files\\T", "C:\\p\\my k.dll", "C:\\x\\f.txt", 0,
       "set \"TRELVIK_KERNEL_PATH=C:\\p\\my k.dll\" && \"C:\\Program Files\\T\\trelvik-kernel\" "
       "compare K C:\\x\\f.txt --set 0"},
      {"C:\\t", "", "C:\\100%\\f.txt", 1,
       "C:\\t\\trelvik-kernel compare K \"C:\\100%\\f.txt\" --set 1"},
#else
      {"", "", "/x/f.txt", 3, "trelvik-kernel compare K /x/f.txt --set 3"},
      {"/t", "", "/x/../f.txt", std::nullopt, "/t/trelvik-kernel compare K /f.txt"},
      {"/opt/my t", "/p/it's.so", "/x/f.txt", 0,
       "TRELVIK_KERNEL_PATH='/p/it'\\''s.so' '/opt/my t/trelvik-kernel' compare K /x/f.txt --set "
       "0"},
#endif
  };
  for (const auto& C : Cases)
    EXPECT_EQ(KernelCompareCommand(C.ToolDir, "K", C.Plugin, C.File, C.Set), C.Command) << C.File;
}

}  // namespace
}  // namespace trelvik
