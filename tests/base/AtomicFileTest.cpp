#include "base/AtomicFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/Exceptions.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("trelvik-atomic-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(AtomicFileTest, CreatesAndReplacesLeavingNoTemporaryFiles) {
  const fs::path file = dir_ / "log.txt";
  WriteFileAtomically(file, "first\r\n");
  EXPECT_EQ(ReadAll(file), "first\r\n");
  WriteFileAtomically(file, "second\r\n");
  EXPECT_EQ(ReadAll(file), "second\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(AtomicFileTest, FailedWriteKeepsTheOldContent) {
  const fs::path file = dir_ / "log.txt";
  WriteFileAtomically(file, "old");
  // A file-size limit makes the write fail for every user, root included.
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 8;
  auto previous = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  std::string message;
  try {
    WriteFileAtomically(file, "a new content longer than eight bytes");
  } catch (const EInOutError& e) {
    message = e.Message();
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(message, "Cannot write file \"" + file.string() + "\". File too large");
  EXPECT_EQ(ReadAll(file), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(AtomicFileTest, ALinkStaysALinkAndItsTargetIsReplaced) {
  const fs::path target = dir_ / "real.ini";
  const fs::path link = dir_ / "Trelvik.Ini";
  WriteFileAtomically(target, "old");
  fs::create_symlink(target, link);
  WriteFileAtomically(link, "new");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadAll(target), "new");
}

TEST_F(AtomicFileTest, MissingDirectoryIsACreateError) {
  const fs::path file = dir_ / "no-such-dir" / "log.txt";
  try {
    WriteFileAtomically(file, "x");
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(),
              "Cannot create file \"" + file.string() + "\". No such file or directory");
  }
}

}  // namespace
}  // namespace trelvik
