#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "app/MainForm.h"
#include "base/Exceptions.h"
#include "base/FileLock.h"
#include "support/AppFixture.h"
#include "sysinfo/MachineDescription.h"

namespace trelvik {
namespace {

using Lines = std::vector<std::string>;

class RunLogTest : public TAppFixture {
 protected:
  void SetUp() override {
    TAppFixture::SetUp();
    MakeForm();
    Form->FResultList = std::make_unique<TStringList>();
  }
  std::string Header1(const std::string& Kind) const {
    return "[22/12/2026 04:05:06] Running \"trelvik\" " + Kind + " version " +
           GetFormattedVersion() + " with compiler settings: \"" + SystemInfoCompilerSettings() +
           "\".";
  }
  std::string Header2() const {
    return "OS: \"" + SystemInfoWindows() + "\". CPU :\"" + SystemInfoCPU() + " / " +
           SystemInfoCPUDetails(State->CPU) + "\".";
  }
  Lines Report() const { return Form->ReportRichEdit.Lines(); }
  const std::string Log = "IDCT_test_Validation_x.txt";
};

TEST_F(RunLogTest, EachRunAppendsHeadersTheWholeReportAndAnEmptyLine) {
  FillReport({"A\t1\tPassed", "B\t2\tFailed"});
  Form->AppendRunLog(Log, "validation");
  const Lines block1 = {Header1("validation"), Header2(), "A\t1\tPassed", "B\t2\tFailed", ""};
  EXPECT_EQ(ReadLines(Dir / Log), block1);
  EXPECT_EQ(ReadFile(Dir / Log).substr(0, Header1("validation").size() + 2),
            Header1("validation") + "\r\n");

  Form->ReportRichEdit.Add("C\t3\tPassed");
  Form->AppendRunLog(Log, "validation");
  Lines both = block1;
  for (const auto& line :
       Lines{Header1("validation"), Header2(), "A\t1\tPassed", "B\t2\tFailed", "C\t3\tPassed", ""})
    both.push_back(line);
  EXPECT_EQ(ReadLines(Dir / Log), both);
  EXPECT_EQ(Form->FResultList->Lines, both) << "the log is built in FResultList";

  // Another log is built afresh in the same list: only its own block.
  Form->AppendRunLog("bench.txt", "benchmark");
  EXPECT_EQ(ReadLines(Dir / "bench.txt"), (Lines{Header1("benchmark"), Header2(), "A\t1\tPassed",
                                                 "B\t2\tFailed", "C\t3\tPassed", ""}));
}

// A file-size limit is POSIX's; on Windows a write that fails keeps the old file as well
// (tests/base/FileSystemWindowsTest.cpp: a file another process holds open).
#ifndef _WIN32
TEST_F(RunLogTest, AFailedWriteRaisesAndKeepsTheOldLogWhole) {
  const std::string old = "[old] header\r\nOS: old\r\nA\t1\tPassed\r\n\r\n";
  WriteFile(Dir / Log, old);
  FillReport({"A\t1\tPassed"});
  // A file-size limit below the new log's size makes the write fail part-way, even as root.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = old.size() + 10;
  setrlimit(RLIMIT_FSIZE, &small);
  bool raised = false;
  try {
    Form->AppendRunLog(Log, "validation");
  } catch (const EInOutError& e) {
    raised = true;
    // The error names the file and the folder it was to be written in.
    EXPECT_NE(e.Message().find(Log), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("The run log \"" + Log + "\" in the folder \"" + Dir.string() +
                               "\" was not written."),
              std::string::npos)
        << e.Message();
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(raised);
  EXPECT_EQ(ReadFile(Dir / Log), old);
  EXPECT_EQ(Report(), (Lines{"A\t1\tPassed"}));
  for (const auto& entry : std::filesystem::directory_iterator(Dir)) {
    if (entry.path().filename() == TFileLock::LockFileName(Log)) continue;  // kept on purpose
    EXPECT_EQ(entry.path().filename().string().find(Log + "."), std::string::npos)
        << "temporary file left: " << entry.path();
  }
}
#endif

TEST_F(RunLogTest, AWriterHoldingTheLockIsWaitedForAndItsBlockKept) {
  // Another instance holds the log's lock and appends its block meanwhile; an append that
  // read the log without waiting for the lock would write over that block.
  FillReport({"A\t1\tPassed"});
  std::thread appender;
  {
    // The lock is released at the end of this scope and the join comes after it; joining inside
    // would wait forever for a thread that itself waits for the lock.
    const TFileLock other(Log);
    appender = std::thread([this] { Form->AppendRunLog(Log, "validation"); });
    // Gives the thread time to reach the lock; checked at once, the file could be absent whether
    // or not the append waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(Dir / Log)) << "written without the lock";
    WriteFile(Dir / Log, "[other] header\r\nOS: other\r\nB\t2\tPassed\r\n\r\n");
  }
  appender.join();
  EXPECT_EQ(ReadLines(Dir / Log), (Lines{"[other] header", "OS: other", "B\t2\tPassed", "",
                                         Header1("validation"), Header2(), "A\t1\tPassed", ""}));
}

TEST_F(RunLogTest, TemporaryFilesLeftByAKilledAppendAreRemovedAndNothingElse) {
  const std::vector<std::string> leftovers = {"." + Log + ".trelvik-tmp.a1B2c3",
                                              "." + Log + ".trelvik-tmp.ZZZZZZ"};
  // Each of these misses the pattern in one part: a suffix of five characters instead of six, no
  // temporary marker, or another log's name.
  const std::vector<std::string> kept = {"." + Log + ".trelvik-tmp.short", Log + ".bak",
                                         ".other.txt.trelvik-tmp.a1B2c3"};
  for (const auto& name : leftovers) WriteFile(Dir / name, "partial");
  for (const auto& name : kept) WriteFile(Dir / name, "mine");
  FillReport({"A\t1\tPassed"});
  Form->AppendRunLog(Log, "validation");
  for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(Dir / name)) << name;
  for (const auto& name : kept) EXPECT_EQ(ReadFile(Dir / name), "mine") << name;
  EXPECT_EQ(ReadLines(Dir / Log).size(), 4u);
}

}  // namespace
}  // namespace trelvik
