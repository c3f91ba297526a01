/*
 * Tests TLinuxPlatform, one object that offers clock, worker thread, settings, message queue,
 * files, dialogs and process exit together. Settings tests give it a configuration directory as
 * its second argument and read the written file back. Worker tests rely on RunOnWorker returning
 * after the callback has ended, so variables captured by reference can be read at once. Paint
 * handling is a virtual method that a derived class can count, and a recording subclass collects
 * error boxes. Environment, locale and file modes outlast a single object, so tests that change
 * them put them back.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/LinuxPlatform.h"
#include "base/Exceptions.h"
#include "support/AppFixture.h"

namespace trelvik {
namespace {

// Asks by thread id, since Linux keeps a nice value for each thread; called inside a worker it
// gives the worker's value, called in the test body that of the main thread.
int OwnNice() {
  return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

TEST(IniIntegerTest, DecimalOrHexadecimalInTheIntRange) {
  struct Case {
    std::string Text;
    bool Ok;
    int Value;
  };
  // A sign may stand before the hexadecimal prefix, so -$10 is -16, but not apart from the digits,
  // so "- 1" fails. $FFFFFFFF is taken as a 32-bit pattern and gives -1; $100000000 needs a 33rd
  // bit and fails.
  const std::vector<Case> cases = {
      {"0", true, 0},
      {"42", true, 42},
      {"-7", true, -7},
      {"+8", true, 8},
      {" 9 ", true, 9},
      {"$1F", true, 31},
      {"0x1f", true, 31},
      {"0XFF", true, 255},
      {"$FFFFFFFF", true, -1},
      {"-$10", true, -16},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"$100000000", false, 0},
      {"", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"1.5", false, 0},
      {"1e3", false, 0},
      {"12abc", false, 0},
      {"true", false, 0},
      {"- 1", false, 0},
  };
  for (const auto& c : cases) {
    // Starts from a number that no row expects, so a value left unset cannot pass as a result.
    // What the variable holds after a failed parse is not checked.
    int value = 12345;
    EXPECT_EQ(ParseIniInteger(c.Text, value), c.Ok) << "'" << c.Text << "'";
    if (c.Ok) {
      EXPECT_EQ(value, c.Value) << "'" << c.Text << "'";
    }
  }
}

class LinuxPlatformTest : public TAppFixture {};

TEST_F(LinuxPlatformTest, CounterRunsInNanoseconds) {
  TLinuxPlatform platform;
  int64_t frequency = 0, first = 0, second = 0;
  ASSERT_TRUE(platform.QueryPerformanceFrequency(frequency));
  EXPECT_EQ(frequency, 1000000000);
  ASSERT_TRUE(platform.QueryPerformanceCounter(first));
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(platform.QueryPerformanceCounter(second));
  // Two milliseconds are 2000000 ticks at the frequency checked above. A longer sleep is allowed,
  // a shorter one would mean a wrong unit or clock.
  EXPECT_GE(second - first, 2000000);
}

TEST_F(LinuxPlatformTest, WorkerRunsAtTheCommandPriorityAndRethrows) {
  TLinuxPlatform platform;
  const int guiNice = OwnNice();
  int policy = -1, nice = 99;
  // Policy and nice value are read inside the callback, because both belong to the thread that
  // asks; a scheduler query for id 0 means the calling thread.
  const auto probe = [&] {
    policy = sched_getscheduler(0);
    nice = OwnNice();
  };
  platform.RunOnWorker(probe);
  EXPECT_EQ(policy, SCHED_OTHER);
  // No priority has been set so far, so the worker has the nice value of the thread that started
  // it.
  EXPECT_EQ(nice, guiNice);

  platform.SetCommandPriority(TCommandPriority::Idle);
  EXPECT_EQ(platform.CommandPriority(), TCommandPriority::Idle);
  platform.RunOnWorker(probe);
  // Idle is reached through the scheduling policy, so the policy is checked here and the nice
  // value is not.
  EXPECT_EQ(policy, SCHED_IDLE);

  platform.SetCommandPriority(TCommandPriority::Highest);
  platform.RunOnWorker(probe);
  EXPECT_EQ(policy, SCHED_OTHER);
  // -5 where the user may raise priorities, else the normal 0 (or the thread's own value).
  EXPECT_TRUE(nice == -5 || nice == 0 || nice == guiNice) << nice;
  // Root may raise priorities, so the fallback values accepted above do not count for it.
  if (geteuid() == 0) {
    EXPECT_EQ(nice, -5);
  }
  // The calling thread is never changed.
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
  EXPECT_EQ(OwnNice(), guiNice);

  std::thread::id worker;
  try {
    platform.RunOnWorker([&] {
      worker = std::this_thread::get_id();
      throw EInvalidOp("Invalid floating point operation");
    });
    // Without this, a RunOnWorker that swallowed the exception would go on to the checks below.
    FAIL() << "nothing rethrown";
  } catch (const EInvalidOp& e) {
    EXPECT_EQ(e.Message(), "Invalid floating point operation");
  }
  EXPECT_NE(worker, std::this_thread::get_id());
}

TEST_F(LinuxPlatformTest, WaitingForTheWorkerHandlesPaintEvents) {
  // The override replaces the platform's own paint handling, so the count shows that RunOnWorker
  // calls the virtual method while it waits.
  struct TPaintCounting : TLinuxPlatform {
    std::atomic<int> Paints{0};
    void ProcessPaintEvents() override { ++Paints; }
  } platform;
  platform.RunOnWorker([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
  // One call could come from the start or the end of the wait; a second shows that it repeats
  // while the worker sleeps.
  EXPECT_GE(platform.Paints.load(), 2);
}

TEST_F(LinuxPlatformTest, SettingsResolveInTheConfigDirectory) {
  TLinuxPlatform platform({}, ConfigDir.string());
  EXPECT_EQ(platform.SettingsPath("Trelvik.Ini"), (ConfigDir / "Trelvik.Ini").string());
  // An absolute path is taken as it is and not placed under the configuration directory.
  EXPECT_EQ(platform.SettingsPath("/abs/x.ini"), "/abs/x.ini");
  EXPECT_EQ(platform.ReadInteger("Trelvik.Ini", "Settings", "SelectedFunction", 7), 7);
  platform.WriteInteger("Trelvik.Ini", "Settings", "SelectedFunction", -3);
  platform.WriteBool("Trelvik.Ini", "Settings", "ShowErrorDialog", true);
  platform.WriteInteger("Trelvik.Ini", "Other", "N", 5);
  EXPECT_EQ(ReadLines(ConfigDir / "Trelvik.Ini"),
            (std::vector<std::string>{"[Settings]", "SelectedFunction=-3", "ShowErrorDialog=1",
                                      "[Other]", "N=5"}));
  // The default 0 differs from the stored -3, so getting -3 proves that the lower-case names found
  // the entry.
  EXPECT_EQ(platform.ReadInteger("Trelvik.Ini", "settings", "selectedfunction", 0), -3);
  EXPECT_TRUE(platform.ReadBool("Trelvik.Ini", "Settings", "ShowErrorDialog", false));
  EXPECT_FALSE(platform.ReadBool("Trelvik.Ini", "Other", "ShowErrorDialog", false));

  // Without a directory of its own the config lies in $XDG_CONFIG_HOME, else ~/.config, and a
  // missing directory is created on the first write.
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = oldXdg ? oldXdg : "";
  // The directory "xdg" has not been made by this test; the write below has to create it.
  setenv("XDG_CONFIG_HOME", (Dir / "xdg").c_str(), 1);
  TLinuxPlatform fromEnvironment;
  fromEnvironment.WriteBool("Trelvik.Ini", "Settings", "ShowErrorDialog", false);
  // Put back right after the write, with "unset" and "set to empty" kept apart, so later tests
  // find the environment as it was.
  if (oldXdg) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  EXPECT_EQ(ReadLines(Dir / "xdg" / "Trelvik.Ini"),
            (std::vector<std::string>{"[Settings]", "ShowErrorDialog=0"}));
}

TEST_F(LinuxPlatformTest, AnUnreadableSettingsFileIsNotReplaced) {
  // Root reads every file, so the write runs in a child that gives up root first.
  const std::filesystem::path ini = ConfigDir / "Trelvik.Ini";
  WriteFile(ini, "[Other]\nKeep=1\n");
  chmod(ini.c_str(), 0);
  // The child may run under another user id, and the open directory mode leaves the file's own
  // mode as the obstacle under test.
  chmod(ConfigDir.c_str(), 0777);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Leaving the group needs root, so it is done before the user id is given up. When the tests
    // do not run as root, nothing is changed here.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    TLinuxPlatform platform({}, ConfigDir.string());
    try {
      platform.WriteInteger("Trelvik.Ini", "Settings", "SelectedFunction", 4);
    } catch (const EFOpenError& e) {
      _exit(e.Message() == "Cannot open file \"" + ini.string() + "\". Permission denied" ? 0 : 4);
    }
    // _exit ends the child without running exit handlers or the fixture's clean-up, which are the
    // parent's to run.
    _exit(5);  // the write went through
  }
  int status = 0;
  waitpid(child, &status, 0);
  chmod(ini.c_str(), 0644);
  // A child killed by a signal has no exit code, so the test stops here in that case.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The old text must be intact: a write that took the unreadable file for an empty one would have
  // lost Keep=1.
  EXPECT_EQ(ReadFile(ini), "[Other]\nKeep=1\n");
}

TEST_F(LinuxPlatformTest, SectionsAndKeysMatchWithoutRegardToCaseUnderAnyLocale) {
  // Under a Turkish locale the C library's tolower leaves 'I' as it is.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  if (!SetLocaleOfTheTests(LC_CTYPE, "tr_TR.UTF-8")) {
    GTEST_SKIP() << "no tr_TR.UTF-8 locale (made with localedef beside the tests)";
  }
  WriteFile(ConfigDir / "Trelvik.Ini", "[SETTINGS]\nSELECTEDFUNCTION=4\n");
  TLinuxPlatform platform({}, ConfigDir.string());
  const int read = platform.ReadInteger("Trelvik.Ini", "Settings", "SelectedFunction", 0);
  platform.WriteInteger("Trelvik.Ini", "Settings", "SelectedFunction", 5);
  // Both accesses are done by now, and the process-wide locale is restored before any comparison
  // can report a failure.
  std::setlocale(LC_CTYPE, saved.c_str());
  EXPECT_EQ(read, 4);
  // The write changes the value on the existing line and keeps the upper-case spelling; a failed
  // match would have added a second section.
  EXPECT_EQ(ReadLines(ConfigDir / "Trelvik.Ini"),
            (std::vector<std::string>{"[SETTINGS]", "SELECTEDFUNCTION=5"}));
}

TEST_F(LinuxPlatformTest, PostedMessagesRunInOrderAndErrorsGoToTheErrorBox) {
  TRecordingPlatform platform({}, ConfigDir.string(), (BinDir / "trelvik").string());
  std::vector<int> ran;
  platform.PostMessage([&] { ran.push_back(1); });
  platform.PostMessage([&] { throw EInOutError("Cannot write file \"x\"."); });
  platform.PostMessage([&] { ran.push_back(3); });
  // Posting only queues the callbacks, so nothing has run at this point.
  EXPECT_TRUE(ran.empty());
  platform.ProcessPostedMessages();
  // The throwing callback in the middle leaves no number, and the one behind it still runs.
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  EXPECT_EQ(platform.ErrorBoxes, std::vector<std::string>{"Cannot write file \"x\"."});
}

TEST_F(LinuxPlatformTest, FilesProgramAndClock) {
  TLinuxPlatform platform({"/B", "x"});
  EXPECT_EQ(platform.Arguments(), (std::vector<std::string>{"/B", "x"}));
  EXPECT_EQ(std::filesystem::path(platform.ProgramFileName()).filename(), "app_LinuxPlatformTest");
  const std::string file = (Dir / "f.txt").string();
  EXPECT_FALSE(platform.FileExists(file));
  WriteFile(file, "x");
  EXPECT_TRUE(platform.FileExists(file));
  EXPECT_FALSE(platform.FileExists(Dir.string()));  // a directory is no file
  EXPECT_TRUE(platform.DeleteFile(file));
  // The file is already gone, so the second call reports false and does not throw.
  EXPECT_FALSE(platform.DeleteFile(file));
  const TDateTimeText now = platform.Now();
  EXPECT_FALSE(now.ShortDate.empty());
  EXPECT_FALSE(now.LongTime.empty());
  EXPECT_THROW(platform.Print("t", {}, "f", 8, {}), Exception);  // no printer without a display
  EXPECT_EQ(platform.SaveDialog({}), std::nullopt);
}

TEST_F(LinuxPlatformTest, ExitEndsTheProcessAtOnceWithItsCode) {
  TLinuxPlatform platform;
  // Run in a child process: the abort behind Exit would turn a return from it into death by a
  // signal, which does not match exit code 0.
  EXPECT_EXIT(
      {
        platform.Exit(0);
        std::abort();
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(platform.Exit(3), testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace trelvik
