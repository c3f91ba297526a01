#include "base/FileLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/Exceptions.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

// Whether another open of the lock file could take the lock now (flock locks belong to the
// open file, so a second open conflicts even within one process).
bool LockIsFree(const std::string& Path) {
  const int fd = ::open(TFileLock::LockFileName(Path).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

TEST(FileLockTest, HoldsTheLockFileBesideTheFileUntilReleased) {
  const fs::path dir = fs::temp_directory_path() / ("trelvik-lock-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string log = (dir / "run.txt").string();
  {
    TFileLock lock(log);
    EXPECT_TRUE(fs::exists(dir / "run.txt.lock"));
    EXPECT_FALSE(LockIsFree(log));
    // The file itself is not touched: it may be replaced while the lock is held.
    EXPECT_FALSE(fs::exists(log));
  }
  EXPECT_TRUE(LockIsFree(log));
  fs::remove_all(dir);
}

TEST(FileLockTest, ALockFileThatCannotBeMadeRaisesCannotCreate) {
  try {
    TFileLock lock("/nonexistent-dir-of-trelvik/run.txt");
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(),
              "Cannot create file \"/nonexistent-dir-of-trelvik/run.txt.lock\". No such file or "
              "directory");
  }
}

}  // namespace
}  // namespace trelvik
