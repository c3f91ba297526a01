#include "base/AtomicFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "base/Exceptions.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps "\r\n" as written. A missing file reads as empty text.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Bare names in a set, so whole directory listings can be compared whatever order the iterator
// returns.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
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
  // Exactly one entry, the file itself: both temporary files are gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(AtomicFileTest, FailedWriteKeepsTheOldContent) {
  const fs::path file = dir_ / "log.txt";
  WriteFileAtomically(file, "old");
  // A file-size limit makes the write fail for every user, root included.
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  // Copied from the saved limits so that the hard limit stays as it was. Only the soft limit drops
  // to 8 bytes, and that can be raised again afterwards.
  struct rlimit small = saved;
  small.rlim_cur = 8;
  // The default action of SIGXFSZ would kill the test. When it is ignored, the write fails with
  // EFBIG, which is the "File too large" in the message.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  // Collected here and compared only after the limit is lifted, since the limit applies to the
  // whole process, including a test log being written to a file. It stays empty if nothing is
  // thrown, which fails the comparison.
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
  WriteFileAtomically(link, "new", TLinks::Follow);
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

TEST_F(AtomicFileTest, WhatIsNotARegularFileIsRefusedAndLeftAlone) {
  // Root could replace /dev/null itself should the check fail, so root gets a node of its
  // own with the same device number.
  fs::path device = "/dev/null";
  if (geteuid() == 0) {
    device = dir_ / "null";
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
  }
  const fs::path null_link = dir_ / "null-log.txt";
  fs::create_symlink(device, null_link);
  const fs::path fifo = dir_ / "fifo-log.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path sub = dir_ / "sub";
  fs::create_directory(sub);
  const struct {
    fs::path path;
    std::string reason;
  } cases[] = {
      {null_link, "Not a regular file"}, {fifo, "Not a regular file"}, {sub, "Is a directory"}};
  const std::set<std::string> before = Names(dir_);
  for (const auto& k : cases) {
    try {
      WriteFileAtomically(k.path, "x", TLinks::Follow);
      ADD_FAILURE() << k.path << ": no error";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.Message(), "Cannot create file \"" + k.path.string() + "\". " + k.reason);
    }
  }
  EXPECT_TRUE(fs::is_symlink(null_link));
  EXPECT_TRUE(fs::is_character_file(device));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Names(dir_), before);
}

// A link planted in a shared folder under the name of a log or a results file must not make
// the program rewrite the file it points to.
TEST_F(AtomicFileTest, ALinkIsRefusedUnlessFollowedAndItsTargetIsUntouched) {
  const fs::path target = dir_ / "script.sh";
  std::ofstream(target) << "#!/bin/sh\necho hi\n";
  const fs::path link = dir_ / "IDCT_0.6.0_Validation_x.txt";
  fs::create_symlink(target, link);
  const fs::path dangling = dir_ / "results.jsonl";
  fs::create_symlink(dir_ / "nowhere", dangling);
  const std::set<std::string> before = Names(dir_);
  for (const fs::path& path : {link, dangling}) {
    for (auto write : {+[](const fs::path& P) { CheckWritableFile(P); },
                       +[](const fs::path& P) { WriteFileAtomically(P, "x"); }}) {
      try {
        write(path);
        ADD_FAILURE() << path << ": no error";
      } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + path.string() + "\". Is a symbolic link");
      }
    }
  }
  EXPECT_EQ(ReadAll(target), "#!/bin/sh\necho hi\n");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  EXPECT_EQ(Names(dir_), before);
}

// A process killed while it writes leaves its temporary file: named so that no user file has
// that name, beside the file it was to replace, and removed by the clean-up of that file.
TEST_F(AtomicFileTest, AKilledWriteLeavesOurTemporaryFileWhichTheCleanUpRemoves) {
  const fs::path file = dir_ / "log.txt";
  WriteFileAtomically(file, "old");
  // The file-size limit stops the writer part-way, as kill -9 would.
  EXPECT_EXIT(
      {
        struct rlimit small {};
        small.rlim_cur = small.rlim_max = 8;
        signal(SIGXFSZ, SIG_DFL);
        setrlimit(RLIMIT_FSIZE, &small);
        WriteFileAtomically(file, "a new content longer than eight bytes");
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGXFSZ), "");
  // The write ran in the child process of the death test, so neither its limits nor its end
  // touched this process. The old content survives because the new text had gone only to the
  // temporary file.
  EXPECT_EQ(ReadAll(file), "old");
  std::set<std::string> names = Names(dir_);
  // Must hold before the code below goes on: with log.txt erased, exactly one name has to be left
  // for names.begin() to point at.
  ASSERT_EQ(names.size(), 2u);
  names.erase("log.txt");
  EXPECT_TRUE(
      std::regex_match(*names.begin(), std::regex(R"(\.log\.txt\.trelvik-tmp\.[A-Za-z0-9]{6})")))
      << *names.begin();
  // Returns the number of files removed.
  EXPECT_EQ(RemoveStaleTemporaryFiles(file), 1);
  EXPECT_EQ(Names(dir_), std::set<std::string>{"log.txt"});
}

// A stale file is recognised by its whole name: a dot, the file's name, the marker and exactly six
// letters or digits. It must also be a regular file. Each name in kept breaks one of these
// conditions or is an ordinary file.
TEST_F(AtomicFileTest, TheCleanUpRemovesOnlyOurFilesOfThatFile) {
  const fs::path file = dir_ / "log.txt";
  WriteFileAtomically(file, "log");
  const fs::path victim = dir_ / "victim.txt";
  WriteFileAtomically(victim, "keep");
  const std::set<std::string> ours = {".log.txt.trelvik-tmp.Ab3xZ9", ".log.txt.trelvik-tmp.000000"};
  const std::set<std::string> kept = {
      "log.txt",
      "victim.txt",
      ".log.txt.trelvik-tmp.Ab3xZ",     // five characters
      ".log.txt.trelvik-tmp.Ab3xZ90",   // seven
      ".log.txt.trelvik-tmp.Ab-xZ9",    // not what mkstemp makes
      "log.txt.trelvik-tmp.Ab3xZ9",     // no leading dot
      ".other.txt.trelvik-tmp.Ab3xZ9",  // another file's
      ".log.txt.Ab3xZ9",                // no marker
      "log.txt.Ab3xZ9",                 // a user's name as much as ours
      ".log.txt.trelvik-tmp.Link01",    // a link, to a file that must survive
      ".log.txt.trelvik-tmp.Dir001",    // a directory
  };
  for (const auto& name : ours) WriteFileAtomically(dir_ / name, "stale");
  // The link and the directory have perfectly matching names, so only their type can save them.
  // log.txt and victim.txt exist already and keep their content.
  for (const auto& name : kept) {
    if (name == ".log.txt.trelvik-tmp.Link01")
      fs::create_symlink(victim, dir_ / name);
    else if (name == ".log.txt.trelvik-tmp.Dir001")
      fs::create_directory(dir_ / name);
    else if (!fs::exists(dir_ / name))
      WriteFileAtomically(dir_ / name, "user");
  }
  EXPECT_EQ(RemoveStaleTemporaryFiles(file), 2);
  EXPECT_EQ(Names(dir_), kept);
  // Had the link been followed, the file behind it would have been lost or changed.
  EXPECT_EQ(ReadAll(victim), "keep");
  // A second run finds nothing more, so repeating the clean-up does no harm.
  EXPECT_EQ(RemoveStaleTemporaryFiles(file), 0);
}

// Temporary files lie beside the file a link points to, so that is where the clean-up looks.
TEST_F(AtomicFileTest, TheCleanUpOfALinkLooksBesideItsTarget) {
  fs::create_directory(dir_ / "real");
  const fs::path target = dir_ / "real" / "target.txt";
  WriteFileAtomically(target, "old");
  const fs::path link = dir_ / "log.txt";
  fs::create_symlink(target, link);
  // Named after the target and lying beside it, as a write through the link would leave it. The
  // next file carries the link's name in the link's directory, and must stay.
  WriteFileAtomically(dir_ / "real" / ".target.txt.trelvik-tmp.q1w2e3", "stale");
  WriteFileAtomically(dir_ / ".log.txt.trelvik-tmp.q1w2e3", "not beside the target");
  // One, not two: only the target's directory is searched, and only for the target's name.
  EXPECT_EQ(RemoveStaleTemporaryFiles(link), 1);
  EXPECT_EQ(Names(dir_ / "real"), std::set<std::string>{"target.txt"});
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"real", "log.txt", ".log.txt.trelvik-tmp.q1w2e3"}));
}

}  // namespace
}  // namespace trelvik
