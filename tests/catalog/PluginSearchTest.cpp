#include "catalog/PluginSearch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace trelvik {
namespace {

namespace fs = std::filesystem;

// The system's plug-in file name and list separator, so the cases read the same on every system.
std::string Plugin(const std::string& Stem) {
  return Stem + PLUGINSUFFIX;
}
const std::string Sep(1, PLUGINPATHSEPARATOR);

// The text FindPluginFiles gives for a path: UTF-8, with the system's separators.
std::string TextOf(const fs::path& Path) {
  const std::u8string Text = Path.lexically_normal().u8string();
  return std::string(Text.begin(), Text.end());
}

class PluginSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per test: ctest runs the tests of this file at the same time.
    root = fs::path(::testing::TempDir()) /
           (std::string("plugin-search-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    for (const char* d : {"path", "prog/kernels", "data/trelvik/kernels"})
      fs::create_directories(root / d);
    for (const std::string& f :
         {Plugin("path/b"), Plugin("path/a"), std::string("path/not-a-plugin.txt"),
          Plugin("prog/kernels/c"), Plugin("data/trelvik/kernels/d"), Plugin("single")})
      Touch(root / f);
  }
  void TearDown() override { fs::remove_all(root); }
  static void Touch(const fs::path& File) { std::ofstream(File).put('x'); }
  fs::path root;
};

// Moved here from tests/runner/RunnerTest.cpp with the search itself.
TEST_F(PluginSearchTest, FilesAreFoundInTheirOrderWithFoldersInNameOrder) {
  TPluginSearch s;
  s.KernelPath = TextOf(root / Plugin("single")) + Sep + Sep + TextOf(root / "path") + Sep +
                 TextOf(root / Plugin("path/a"));
  s.ProgramDir = TextOf(root / "prog");
  s.DataHome = TextOf(root / "data");
  const std::vector<std::string> expected = {
      TextOf(root / Plugin("single")), TextOf(root / Plugin("path/a")),
      TextOf(root / Plugin("path/b")), TextOf(root / Plugin("prog/kernels/c")),
      TextOf(root / Plugin("data/trelvik/kernels/d"))};
  EXPECT_EQ(FindPluginFiles(s), expected);
}

// A runner starts in a private folder: a path relative to ours must reach it absolute, also a
// file that does not exist (its listing then names the absolute path it tried).
TEST_F(PluginSearchTest, RelativeEntriesAreResolvedAgainstTheCurrentFolder) {
  TPluginSearch s;
  s.KernelPath = "./" + Plugin("single") + Sep + "path" + Sep + "../" + root.filename().string() +
                 "/" + Plugin("prog/kernels/c") + Sep + Plugin("missing");
  s.ProgramDir = "prog";
  s.DataHome = "./data";
  s.CurrentDir = TextOf(root);
  const std::vector<std::string> expected = {
      TextOf(root / Plugin("single")),  TextOf(root / Plugin("path/a")),
      TextOf(root / Plugin("path/b")),  TextOf(root / Plugin("prog/kernels/c")),
      TextOf(root / Plugin("missing")), TextOf(root / Plugin("data/trelvik/kernels/d"))};
  EXPECT_EQ(FindPluginFiles(s), expected);

  // Without a folder given, the process's current folder.
  const fs::path before = fs::current_path();
  fs::current_path(root / "path");
  TPluginSearch here;
  here.KernelPath = "./" + Plugin("a");
  const std::vector<std::string> found = FindPluginFiles(here);
  fs::current_path(before);
  EXPECT_EQ(found, std::vector<std::string>{TextOf(root / Plugin("path/a"))});
}

#ifdef _WIN32
// Windows' own paths: a drive letter (whose colon is no separator), backslashes, a path from the
// drive's root, a DLL's suffix in capitals, and a folder name outside the ANSI code page, all
// given and returned as UTF-8.
TEST_F(PluginSearchTest, WindowsPathsWithDrivesBackslashesAndAnyCase) {
  const fs::path Odd = root / fs::path(u8"\u00e9t\u00e9 \u0436");
  fs::create_directories(Odd);
  Touch(Odd / "E.DLL");
  Touch(Odd / "f.dll");
  Touch(Odd / "g.so");
  std::string Native = TextOf(root);
  ASSERT_GE(Native.size(), 3u);
  ASSERT_EQ(Native[1], ':') << Native;  // a drive letter
  std::replace(Native.begin(), Native.end(), '/', '\\');
  const std::string FromRoot = Native.substr(2);  // "\...\plugin-search-...": the drive's root

  TPluginSearch s;
  s.KernelPath = Native + "\\single.dll;" + TextOf(Odd) + ";" + FromRoot + "\\path\\a.dll";
  s.CurrentDir = Native.substr(0, 2) + "\\";
  const std::vector<std::string> expected = {TextOf(root / "single.dll"), TextOf(Odd / "E.DLL"),
                                             TextOf(Odd / "f.dll"), TextOf(root / "path/a.dll")};
  EXPECT_EQ(FindPluginFiles(s), expected);
}
#endif

}  // namespace
}  // namespace trelvik
