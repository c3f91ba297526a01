// The Windows file operations: reading, atomic replacement, the temporary files a killed write
// leaves, and the lock between writers. The POSIX twins of these tests (modes, links, FIFOs,
// file-size limits) are in AtomicFileTest.cpp, FileSystemTest.cpp and FileLockTest.cpp.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/AtomicFile.h"
#include "base/Exceptions.h"
#include "base/FileLock.h"
#include "base/FileSystem.h"
#include "base/IniFile.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

// Exercises reading, replacing, cleaning up and locking files on Windows, and the place of the
// settings file, inside a temporary folder that the fixture empties before each test. Files are
// planted with plain streams and results read back with ReadAll, so a write is not judged by the
// reader that ships with it. Handles opened directly through CreateFileW play the part of another
// process that reads the file or wants its lock.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class WindowsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time apart; the removal that follows
    // clears what an earlier run with the same id may have left.
    dir_ = fs::temp_directory_path() / ("trelvik-files-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string File(const std::string& Name) const { return (dir_ / Name).string(); }
  fs::path dir_;
};

TEST_F(WindowsFilesTest, ReadsWholeAndInChunksAndRefusesWhatItCannotRead) {
  const std::string file = File("data.txt");
  std::string content(200000, 'x');
  // The repeating alphabet exposes pieces that are swapped or lost: a 64 KiB piece, for instance,
  // shifts the cycle by 65536 mod 26 = 16 letters.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  std::ofstream(file, std::ios::binary) << content;
  EXPECT_EQ(ReadWholeFile(file), content);
  EXPECT_EQ(GetFileSize(file), static_cast<int64_t>(content.size()));
  std::string pieces;
  int count = 0;
  ReadFileInChunks(file, [&](std::string_view piece) {
    pieces += piece;
    ++count;
  });
  EXPECT_EQ(pieces, content);
  EXPECT_GT(count, 1);

  struct Case {
    std::string Path;
    int64_t Limit;
    std::string Message;
  };
  // The last limit is one byte below the 200000 bytes of the file, the closest size that must be
  // refused.
  const Case cases[] = {
      {File("missing.txt"), READWHOLEFILELIMIT,
       "Cannot open file \"" + File("missing.txt") + "\". No such file or directory"},
      {dir_.string(), READWHOLEFILELIMIT,
       "Cannot open file \"" + dir_.string() + "\". Is a directory"},
      {file, 199999, "Cannot open file \"" + file + "\". File too large, more than 199999 bytes"},
  };
  for (const Case& c : cases) {
    try {
      ReadWholeFile(c.Path, c.Limit);
      // ADD_FAILURE records the failure and goes on, so the remaining cases still run.
      ADD_FAILURE() << c.Path << ": no error";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  // The limit is inclusive: a file of exactly 200000 bytes passes.
  EXPECT_EQ(ReadWholeFile(file, 200000).size(), 200000u);
  EXPECT_TRUE(FileExists(file));
  // The folder exists, yet the answer is false, because only files count.
  EXPECT_FALSE(FileExists(dir_.string()));
  EXPECT_TRUE(RemoveFile(file));
  // The second call finds nothing to remove and reports that by false, without raising.
  EXPECT_FALSE(RemoveFile(file));
}

TEST_F(WindowsFilesTest, ReplacesAtomicallyLeavingNoTemporaryFiles) {
  const std::string file = File("log.txt");
  WriteFileAtomically(file, "first\r\n");
  EXPECT_EQ(ReadAll(file), "first\r\n");
  // Windows replaces no file that is open: while a reader holds it, the write fails, the old
  // content stays and nothing is left beside it.
  {
    // The handle grants every share mode, delete included, so the write has to fail even against
    // the most permissive reader.
    const HANDLE reader = CreateFileW(fs::path(file).wstring().c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_THROW(WriteFileAtomically(file, "lost\r\n"), EFCreateError);
    // Closed before the next write, which would otherwise fail like the one above.
    CloseHandle(reader);
  }
  EXPECT_EQ(ReadAll(file), "first\r\n");
  WriteFileAtomically(file, "second\r\n");
  EXPECT_EQ(ReadAll(file), "second\r\n");
  // A temporary file left by the failed write or by the two that succeeded would show up here as a
  // second name.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename(), "log.txt");

  // Missing parent folders are not created here, unlike the settings folder in the last test.
  try {
    WriteFileAtomically(File("no-such-folder\\log.txt"), "x");
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + File("no-such-folder\\log.txt") +
                               "\". No such file or directory");
  }
  try {
    WriteFileAtomically(dir_.string(), "x");
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + dir_.string() + "\". Is a directory");
  }
}

TEST_F(WindowsFilesTest, TheCleanUpRemovesOnlyTheTemporaryFilesOfThatFile) {
  const std::string file = File("log.txt");
  const std::string ours[] = {".log.txt.trelvik-tmp.Ab12Cd", ".log.txt.trelvik-tmp.zzzzzz"};
  // Each name misses the pattern in one way: five characters after the last dot, seven characters,
  // another file's name, and a hyphen among the six. The names above have exactly six letters or
  // digits.
  const std::string others[] = {".log.txt.trelvik-tmp.Ab12C", ".log.txt.trelvik-tmp.Ab12Cd7",
                                ".other.txt.trelvik-tmp.Ab12Cd", ".log.txt.trelvik-tmp.Ab-2Cd"};
  for (const std::string& name : ours) std::ofstream(File(name)) << "partial";
  for (const std::string& name : others) std::ofstream(File(name)) << "keep";
  // The suffix "folder" also has six letters, so the name fits the pattern and only being a
  // directory spares this entry.
  fs::create_directory(File(".log.txt.trelvik-tmp.folder"));
  EXPECT_EQ(RemoveStaleTemporaryFiles(file), 2);
  for (const std::string& name : ours) EXPECT_FALSE(fs::exists(File(name))) << name;
  for (const std::string& name : others) EXPECT_TRUE(fs::exists(File(name))) << name;
  EXPECT_TRUE(fs::is_directory(File(".log.txt.trelvik-tmp.folder")));
}

TEST_F(WindowsFilesTest, TheLockExcludesASecondWriterUntilReleased) {
  const std::string file = File("runs.jsonl");
  const std::wstring lockFile = fs::path(TFileLock::LockFileName(file)).wstring();
  auto tryLock = [&] {
    // Another handle, as another process would hold: fails at once while the lock is held.
    const HANDLE h = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    // The zeroed structure starts the range at offset 0, and the two MAXDWORD halves of the length
    // stretch it over the whole file, so it overlaps any range the lock may have taken.
    OVERLAPPED whole{};
    // Without LOCKFILE_FAIL_IMMEDIATELY the call would wait for a lock that this same thread
    // holds, and the test would hang.
    const bool locked = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                   MAXDWORD, MAXDWORD, &whole) != 0;
    CloseHandle(h);
    return locked;
  };
  {
    TFileLock lock(file);
    EXPECT_TRUE(fs::exists(lockFile));
    EXPECT_FALSE(tryLock());
  }
  // The probe opens only an existing file, so this also requires the lock file to stay behind
  // after the release.
  EXPECT_TRUE(tryLock());

  // A folder planted under the lock file's name is refused.
  const std::string other = File("other.jsonl");
  fs::create_directory(TFileLock::LockFileName(other));
  EXPECT_THROW(TFileLock planted(other), EFCreateError);
}

// The settings file goes to %APPDATA%\Trelvik, made on the first write, where a standard user
// may write; a name with a folder part stands as it is.
TEST_F(WindowsFilesTest, SettingsLieInTheUsersApplicationDataFolder) {
  wchar_t saved[MAX_PATH + 1];
  // The old value is kept because the environment belongs to the whole process and later tests
  // would see the change.
  const DWORD n = GetEnvironmentVariableW(L"APPDATA", saved, MAX_PATH + 1);
  ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", dir_.wstring().c_str()));
  const TSettingsFile settings;
  EXPECT_EQ(settings.SettingsPath("Trelvik.Ini"), dir_.string() + "\\Trelvik\\Trelvik.Ini");
  EXPECT_EQ(settings.SettingsPath("C:\\other\\Trelvik.Ini"), "C:\\other\\Trelvik.Ini");
  EXPECT_EQ(settings.SettingsPath("other/Trelvik.Ini"), "other/Trelvik.Ini");
  settings.WriteInteger("Trelvik.Ini", "Settings", "SelectedFunction", 7);
  EXPECT_EQ(ReadAll(dir_ / "Trelvik" / "Trelvik.Ini"), "[Settings]\nSelectedFunction=7\n");
  // A new object does the reading, so the 7 has to come from the file; the lower-case names show
  // that case is ignored.
  EXPECT_EQ(TSettingsFile().ReadInteger("Trelvik.Ini", "settings", "selectedfunction", 0), 7);
  // When no value was read, n is 0, and passing nullptr removes the variable again.
  SetEnvironmentVariableW(L"APPDATA", n > 0 && n <= MAX_PATH ? saved : nullptr);
}

}  // namespace
}  // namespace trelvik
