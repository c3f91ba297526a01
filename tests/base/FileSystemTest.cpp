#include "base/FileSystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/Exceptions.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

std::string ReadError(const std::string& Path, int64_t MaxSize = READWHOLEFILELIMIT) {
  try {
    ReadWholeFile(Path, MaxSize);
  } catch (const EFOpenError& E) {
    return E.Message();
  }
  return "(no error)";
}

class ReadWholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char Template[] = "/tmp/trelvik-read-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Dir = Template;
  }
  void TearDown() override { fs::remove_all(Dir); }
  std::string File(const std::string& Name, const std::string& Content) {
    const std::string Path = Dir + "/" + Name;
    std::ofstream(Path, std::ios::binary) << Content;
    return Path;
  }
  std::string Dir;
};

TEST_F(ReadWholeFileTest, ReadsARegularFileUpToAndIncludingTheLimit) {
  const std::string Path = File("ten.txt", std::string("0123\0"
                                                       "56789",
                                                       10));
  EXPECT_EQ(ReadWholeFile(Path, 10), std::string("0123\0"
                                                 "56789",
                                                 10));
  EXPECT_EQ(ReadWholeFile(File("empty.txt", "")), "");
  // Reported as size 0, yet not empty: the size is a hint, the content is read to its end.
  EXPECT_EQ(ReadWholeFile("/proc/self/status").rfind("Name:", 0), 0u);
}

TEST_F(ReadWholeFileTest, RefusesWhatIsNotARegularFileOrTooLarge) {
  ASSERT_EQ(mkdir((Dir + "/sub").c_str(), 0700), 0);
  const std::string Link = Dir + "/zero-link";
  ASSERT_EQ(symlink("/dev/zero", Link.c_str()), 0);
  const std::string Eleven = File("eleven.txt", "01234567890");
  const struct {
    std::string Path;
    int64_t MaxSize;
    std::string Reason;
  } Cases[] = {
      {Dir + "/missing.txt", READWHOLEFILELIMIT, "No such file or directory"},
      {Dir + "/sub", READWHOLEFILELIMIT, "Is a directory"},
      {"/dev/zero", READWHOLEFILELIMIT, "Not a regular file"},
      {Link, READWHOLEFILELIMIT, "Not a regular file"},
      {Eleven, 10, "File too large, more than 10 bytes"},
      // Reported as size 0: refused once more than the limit has been read.
      {"/proc/self/status", 10, "File too large, more than 10 bytes"},
  };
  for (const auto& K : Cases)
    EXPECT_EQ(ReadError(K.Path, K.MaxSize), "Cannot open file \"" + K.Path + "\". " + K.Reason)
        << K.Path;
}

TEST_F(ReadWholeFileTest, AFileAboveTheLimitIsRefusedBeforeReading) {
  // Sparse: no disk space taken, and reading it whole would need more than 1 GiB of memory.
  const std::string Path = File("huge.txt", "");
  const int Fd = open(Path.c_str(), O_WRONLY);
  ASSERT_GE(Fd, 0);
  ASSERT_EQ(ftruncate(Fd, READWHOLEFILELIMIT + 1), 0);
  close(Fd);
  EXPECT_EQ(ReadError(Path),
            "Cannot open file \"" + Path + "\". File too large, more than 1073741824 bytes");
}

// A FIFO without a writer would block the open (and a read) for ever. Run in a child with an
// alarm, so a regression fails the test instead of hanging it.
// Pieces in order that make up the whole file, past the 64 KiB of one piece; the reasons of
// ReadWholeFile for what cannot be read.
TEST_F(ReadWholeFileTest, ReadFileInChunksHandsOverTheWholeFileInOrder) {
  std::string Content;
  for (int I = 0; I < 200000; ++I) Content += static_cast<char>('a' + I % 26);
  const std::string Path = File("big.bin", Content);
  std::string Read;
  size_t Pieces = 0;
  ReadFileInChunks(Path, [&](std::string_view Piece) {
    Read.append(Piece);
    ++Pieces;
  });
  EXPECT_EQ(Read, Content);
  EXPECT_GE(Pieces, 4u);
  for (const auto& [Where, Reason] : {std::pair{Dir + "/missing", "No such file or directory"},
                                      std::pair{Dir, "Is a directory"}}) {
    try {
      ReadFileInChunks(Where, [](std::string_view) {});
      ADD_FAILURE() << Where;
    } catch (const EFOpenError& E) {
      EXPECT_EQ(E.Message(), "Cannot open file \"" + Where + "\". " + Reason);
    }
  }
}

TEST_F(ReadWholeFileTest, AFifoWithoutAWriterIsRefusedAtOnce) {
  const std::string Fifo = Dir + "/fifo";
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  const std::string Expected = "Cannot open file \"" + Fifo + "\". Not a regular file";
  EXPECT_EXIT(
      {
        signal(SIGALRM, SIG_DFL);
        alarm(10);
        std::_Exit(ReadError(Fifo) == Expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace trelvik
