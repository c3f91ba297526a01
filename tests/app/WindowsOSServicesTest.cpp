// The operating-system services on Windows: the system's own counter and priorities, files,
// the program, the clock text and the end of the process. Their Linux twin is
// LinuxOSServicesTest.cpp.

#include "app/WindowsOSServices.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Exceptions.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

TEST(WindowsOSServicesTest, CounterIsTheSystemsPerformanceCounter) {
  TWindowsOSServices OS;
  int64_t Frequency = 0, First = 0, Second = 0;
  LARGE_INTEGER SystemFrequency;
  ASSERT_TRUE(::QueryPerformanceFrequency(&SystemFrequency));
  ASSERT_TRUE(OS.QueryPerformanceFrequency(Frequency));
  EXPECT_EQ(Frequency, SystemFrequency.QuadPart);
  LARGE_INTEGER Before, After;
  ::QueryPerformanceCounter(&Before);
  ASSERT_TRUE(OS.QueryPerformanceCounter(First));
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  ASSERT_TRUE(OS.QueryPerformanceCounter(Second));
  ::QueryPerformanceCounter(&After);
  // The same counter as the system's, read between two of its readings, and in its ticks.
  EXPECT_LE(Before.QuadPart, First);
  EXPECT_LE(Second, After.QuadPart);
  EXPECT_GE(static_cast<double>(Second - First) / static_cast<double>(Frequency), 0.002);
}

TEST(WindowsOSServicesTest, WorkerRunsAtTheCommandPriorityAndRethrows) {
  TWindowsOSServices OS;
  const int Own = GetThreadPriority(GetCurrentThread());
  const struct {
    TCommandPriority Priority;
    int Expected;
  } Cases[] = {{TCommandPriority::Normal, THREAD_PRIORITY_NORMAL},
               {TCommandPriority::Idle, THREAD_PRIORITY_IDLE},
               {TCommandPriority::Highest, THREAD_PRIORITY_HIGHEST}};
  for (const auto& C : Cases) {
    if (C.Priority != TCommandPriority::Normal) OS.SetCommandPriority(C.Priority);
    int Seen = THREAD_PRIORITY_ERROR_RETURN;
    DWORD Worker = 0;
    OS.RunOnWorker(
        [&] {
          Seen = GetThreadPriority(GetCurrentThread());
          Worker = GetCurrentThreadId();
        },
        {});
    EXPECT_EQ(Seen, C.Expected) << static_cast<int>(C.Priority);
    EXPECT_NE(Worker, GetCurrentThreadId());
    // The calling thread is never changed.
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), Own);
  }
  try {
    OS.RunOnWorker([] { throw EInvalidOp("Invalid floating point operation"); }, {});
    FAIL() << "nothing rethrown";
  } catch (const EInvalidOp& e) {
    EXPECT_EQ(e.Message(), "Invalid floating point operation");
  }
}

TEST(WindowsOSServicesTest, FilesProgramArgumentsAndClock) {
  TWindowsOSServices OS({"/B", "x"});
  EXPECT_EQ(OS.Arguments(), (std::vector<std::string>{"/B", "x"}));
  EXPECT_EQ(fs::path(OS.ProgramFileName()).filename(), "app_WindowsOSServicesTest.exe");
  const fs::path Dir =
      fs::temp_directory_path() / ("trelvik-os-services-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(Dir);
  const std::string File = (Dir / "f.txt").string();
  EXPECT_FALSE(OS.FileExists(File));
  std::ofstream(File) << "x";
  EXPECT_TRUE(OS.FileExists(File));
  EXPECT_FALSE(OS.FileExists(Dir.string()));  // a folder is no file
  EXPECT_TRUE(OS.RemoveFile(File));
  EXPECT_FALSE(OS.RemoveFile(File));
  fs::remove_all(Dir);

  // The user's short date holds the year (in two digits at least) of the local clock.
  SYSTEMTIME Local;
  GetLocalTime(&Local);
  const TDateTimeText Now = OS.Now();
  EXPECT_NE(Now.ShortDate.find(std::to_string(Local.wYear % 100)), std::string::npos)
      << Now.ShortDate;
  EXPECT_FALSE(Now.LongTime.empty());
}

TEST(WindowsOSServicesTest, CommandLineArgumentsAreTheProgramsOwn) {
  // The test program's arguments as the C runtime split them: plain ASCII, so they must agree.
  const std::vector<std::string> Given = ::testing::internal::GetArgvs();
  ASSERT_FALSE(Given.empty());
  EXPECT_EQ(WindowsCommandLineArguments(),
            std::vector<std::string>(Given.begin() + 1, Given.end()));
}

TEST(WindowsOSServicesTest, ExitEndsTheProcessAtOnceWithItsCode) {
  TWindowsOSServices OS;
  EXPECT_EXIT(
      {
        OS.Exit(0);
        std::abort();
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(OS.Exit(3), testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace trelvik
