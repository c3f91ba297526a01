#include "base/FileLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// A link or a FIFO planted as the file or as its lock file is refused before anything is
// written, and the link's target is untouched.
TEST(FileLockTest, APlantedLinkOrFifoIsRefusedAndNothingIsWritten) {
  const fs::path dir =
      fs::temp_directory_path() / ("trelvik-lock-plant-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path victim = dir / "victim.txt";
  {
    std::FILE* f = std::fopen(victim.c_str(), "w");
    std::fputs("keep", f);
    std::fclose(f);
  }
  fs::create_symlink(victim, dir / "linked.txt");
  fs::create_symlink(victim, dir / "lockless.txt.lock");
  ASSERT_EQ(mkfifo((dir / "fifo.txt.lock").c_str(), 0600), 0);
  const struct {
    const char* File;
    std::string Message;
  } cases[] = {
      {"linked.txt",
       "Cannot create file \"" + (dir / "linked.txt").string() + "\". Is a symbolic link"},
      {"lockless.txt",
       "Cannot create file \"" + (dir / "lockless.txt.lock").string() + "\". Is a symbolic link"},
      {"fifo.txt",
       "Cannot create file \"" + (dir / "fifo.txt.lock").string() + "\". Not a regular file"},
  };
  for (const auto& k : cases) {
    try {
      TFileLock lock((dir / k.File).string());
      ADD_FAILURE() << k.File << ": no error";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.Message(), k.Message);
    }
  }
  EXPECT_FALSE(fs::exists(dir / "linked.txt.lock"));
  EXPECT_EQ(fs::file_size(victim), 4u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace trelvik
