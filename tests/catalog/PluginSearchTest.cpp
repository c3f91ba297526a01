#include "catalog/PluginSearch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace trelvik {
namespace {

namespace fs = std::filesystem;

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
    for (const char* f : {"path/b.so", "path/a.so", "path/not-a-plugin.txt", "prog/kernels/c.so",
                          "data/trelvik/kernels/d.so", "single.so"})
      std::fclose(std::fopen((root / f).c_str(), "w"));
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

// Moved here from tests/runner/RunnerTest.cpp with the search itself.
TEST_F(PluginSearchTest, FilesAreFoundInTheirOrderWithFoldersInNameOrder) {
  TPluginSearch s;
  s.KernelPath = (root / "single.so").string() + "::" + (root / "path").string() + ":" +
                 (root / "path/a.so").string();
  s.ProgramDir = (root / "prog").string();
  s.DataHome = (root / "data").string();
  const std::vector<std::string> expected = {
      (root / "single.so").string(), (root / "path/a.so").string(), (root / "path/b.so").string(),
      (root / "prog/kernels/c.so").string(), (root / "data/trelvik/kernels/d.so").string()};
  EXPECT_EQ(FindPluginFiles(s), expected);
}

// A runner starts in a private folder: a path relative to ours must reach it absolute, also a
// file that does not exist (its listing then names the absolute path it tried).
TEST_F(PluginSearchTest, RelativeEntriesAreResolvedAgainstTheCurrentFolder) {
  TPluginSearch s;
  s.KernelPath =
      "./single.so:path:../" + root.filename().string() + "/prog/kernels/c.so:missing.so";
  s.ProgramDir = "prog";
  s.DataHome = "./data";
  s.CurrentDir = root.string();
  const std::vector<std::string> expected = {
      (root / "single.so").string(),  (root / "path/a.so").string(),
      (root / "path/b.so").string(),  (root / "prog/kernels/c.so").string(),
      (root / "missing.so").string(), (root / "data/trelvik/kernels/d.so").string()};
  EXPECT_EQ(FindPluginFiles(s), expected);

  // Without a folder given, the process's current folder.
  const fs::path before = fs::current_path();
  fs::current_path(root / "path");
  TPluginSearch here;
  here.KernelPath = "./a.so";
  const std::vector<std::string> found = FindPluginFiles(here);
  fs::current_path(before);
  EXPECT_EQ(found, std::vector<std::string>{(root / "path/a.so").string()});
}

}  // namespace
}  // namespace trelvik
