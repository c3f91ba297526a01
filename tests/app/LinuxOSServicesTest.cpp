/*
 * Runs TLinuxOSServices against the real system: clock, worker thread with its scheduling, files
 * and process exit. The worker tests pass a probe to RunOnWorker, which returns after the probe
 * has finished, and compare what it saw with the calling thread. One test puts the services into a
 * TPlatform with dialogs, window and settings to see that painting goes on during the wait.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/ConsoleDialogs.h"
#include "app/HeadlessWindow.h"
#include "app/LinuxOSServices.h"
#include "app/Platform.h"
#include "base/Exceptions.h"
#include "support/AppFixture.h"

namespace trelvik {
namespace {

// On Linux a nice value belongs to a thread, so the thread id is passed and the answer is that of
// the calling thread alone.
int OwnNice() {
  return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

class LinuxOSServicesTest : public TAppFixture {};

TEST_F(LinuxOSServicesTest, CounterRunsInNanoseconds) {
  TLinuxOSServices platform;
  int64_t frequency = 0, first = 0, second = 0;
  ASSERT_TRUE(platform.QueryPerformanceFrequency(frequency));
  EXPECT_EQ(frequency, 1000000000);
  ASSERT_TRUE(platform.QueryPerformanceCounter(first));
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(platform.QueryPerformanceCounter(second));
  // The sleep lasts at least 2 ms, which is 2000000 ns; there is no upper bound because the system
  // may wake the thread later.
  EXPECT_GE(second - first, 2000000);
}

TEST_F(LinuxOSServicesTest, WorkerRunsAtTheCommandPriorityAndRethrows) {
  TLinuxOSServices platform;
  const int guiNice = OwnNice();
  // Neither -1 nor 99 is a value the checks accept, so a probe that did not run is noticed.
  int policy = -1, nice = 99;
  const auto probe = [&] {
    policy = sched_getscheduler(0);
    nice = OwnNice();
  };
  platform.RunOnWorker(probe, {});
  EXPECT_EQ(policy, SCHED_OTHER);
  EXPECT_EQ(nice, guiNice);

  platform.SetCommandPriority(TCommandPriority::Idle);
  EXPECT_EQ(platform.CommandPriority(), TCommandPriority::Idle);
  platform.RunOnWorker(probe, {});
  EXPECT_EQ(policy, SCHED_IDLE);

  // Coming from Idle, this also shows that the idle policy does not stick to later workers.
  platform.SetCommandPriority(TCommandPriority::Highest);
  platform.RunOnWorker(probe, {});
  EXPECT_EQ(policy, SCHED_OTHER);
  // -5 where the user may raise priorities, else the normal 0 (or the thread's own value).
  EXPECT_TRUE(nice == -5 || nice == 0 || nice == guiNice) << nice;
  if (geteuid() == 0) {
    EXPECT_EQ(nice, -5);
  }
  // The calling thread is never changed.
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
  EXPECT_EQ(OwnNice(), guiNice);

  std::thread::id worker;
  try {
    platform.RunOnWorker(
        [&] {
          // Stored before the throw, so the id is known although the callback does not return
          // normally.
          worker = std::this_thread::get_id();
          throw EInvalidOp("Invalid floating point operation");
        },
        {});
    FAIL() << "nothing rethrown";
  } catch (const EInvalidOp& e) {
    EXPECT_EQ(e.Message(), "Invalid floating point operation");
  }
  EXPECT_NE(worker, std::this_thread::get_id());
}

TEST_F(LinuxOSServicesTest, WaitingForTheWorkerHandlesPaintEvents) {
  // The platform hands the window's paint handling to the services' wait.
  struct TPaintCounting : THeadlessWindow {
    using THeadlessWindow::THeadlessWindow;
    // Atomic, so the count holds whichever thread handles the paint events.
    std::atomic<int> Paints{0};
    void ProcessPaintEvents() override { ++Paints; }
  };
  // Services, dialogs and window are declared before the platform and so outlive it.
  TLinuxOSServices services;
  TConsoleDialogs dialogs;
  TPaintCounting window(dialogs);
  const TPlatform platform(services, dialogs, window, TSettingsFile(ConfigDir.string()));
  platform.RunOnWorker([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
  // Two calls within 100 ms show that painting is repeated during the wait and not done just once;
  // the low bound leaves room for a busy machine.
  EXPECT_GE(window.Paints.load(), 2);
}

TEST_F(LinuxOSServicesTest, FilesProgramAndClock) {
  TLinuxOSServices platform({"/B", "x"});
  EXPECT_EQ(platform.Arguments(), (std::vector<std::string>{"/B", "x"}));
  // The name comes from the running executable, not from the arguments given above, which begin
  // with "/B".
  EXPECT_EQ(std::filesystem::path(platform.ProgramFileName()).filename(),
            "app_LinuxOSServicesTest");
  const std::string file = (Dir / "f.txt").string();
  EXPECT_FALSE(platform.FileExists(file));
  WriteFile(file, "x");
  EXPECT_TRUE(platform.FileExists(file));
  EXPECT_FALSE(platform.FileExists(Dir.string()));  // a directory is no file
  EXPECT_TRUE(platform.RemoveFile(file));
  EXPECT_FALSE(platform.RemoveFile(file));
  const TDateTimeText now = platform.Now();
  EXPECT_FALSE(now.ShortDate.empty());
  EXPECT_FALSE(now.LongTime.empty());
}

TEST_F(LinuxOSServicesTest, ExitEndsTheProcessAtOnceWithItsCode) {
  TLinuxOSServices platform;
  // The statement runs in a child process. If Exit returned, abort would end the child by a signal
  // and the expected code 0 would not be seen.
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
