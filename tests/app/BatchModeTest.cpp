/*
 * Checks what the command-line switches make the program do, by the traces a run leaves: exit
 * codes, error boxes, log files, report lines and standard output. The tests create a form with
 * chosen arguments, prepare the log paths, and then process the posted messages, which is when the
 * switches take effect. A run that writes its log ends with an exit code, while one that cannot
 * leaves an error box and the program open.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/BatchMode.h"
#include "app/MainForm.h"
#include "support/AppFixture.h"

namespace trelvik {
namespace {

class BatchModeTest : public TAppFixture {
 protected:
  void SetUp() override {
    // The base set-up has to come first, since the registration below already uses State.
    TAppFixture::SetUp();
    TMainForm::RegisterFunction(State->Registry, "X_A_PAS_1_a", FakeKernelA);
    WriteDefaultDataFiles();
  }
  // Returns a form whose batch work is still pending. The old logs are written after FormCreate,
  // so a test can tell whether the run deleted, kept or appended to them.
  TMainForm& Start(std::vector<std::string> Arguments) {
    TMainForm& form = MakeForm(std::move(Arguments));
    form.FormCreate();
    WriteFile(Dir / form.FValidationFileName, "old validation\r\n");
    WriteFile(Dir / form.FBenchmarkFileName, "old benchmark\r\n");
    return form;
  }
};

TEST_F(BatchModeTest, WithoutARunSwitchTheProgramStaysOpen) {
  struct Case {
    std::vector<std::string> Arguments;
    bool LogsDeleted;
  };
  // A switch must match whole: "/Bx" and "/Vx" start no run and leave the logs alone, while "/C"
  // and "-c" delete both.
  const std::vector<Case> cases = {
      {{"/C"}, true}, {{"-c", "file.txt"}, true}, {{"/Bx"}, false}, {{"file.txt", "/Vx"}, false}};
  for (const auto& c : cases) {
    TMainForm& form = Start(c.Arguments);
    Platform->ProcessPostedMessages();
    const std::string what = testing::PrintToString(c.Arguments);
    EXPECT_TRUE(Platform->ExitCodes.empty()) << what;
    EXPECT_TRUE(Platform->ErrorBoxes.empty()) << what;
    EXPECT_EQ(form.ReportRichEdit.Count(), 0) << what;
    EXPECT_EQ(std::filesystem::exists(Dir / form.FValidationFileName), !c.LogsDeleted) << what;
    EXPECT_EQ(std::filesystem::exists(Dir / form.FBenchmarkFileName), !c.LogsDeleted) << what;
    // Also leaves the folder without logs after the last case, which the check below the loop
    // depends on.
    std::filesystem::remove(Dir / form.FValidationFileName);
    std::filesystem::remove(Dir / form.FBenchmarkFileName);
  }
  // C with no logs on disk attempts no deletion and raises nothing.
  MakeForm({"/C"}).FormCreate();
  Platform->ProcessPostedMessages();
  EXPECT_TRUE(Platform->ErrorBoxes.empty());
}

TEST_F(BatchModeTest, BWinsOverVAndTheProgramEndsWithoutItsCloseStep) {
  // B is given second and in lower case, so neither order nor case decides which run wins.
  TMainForm& form = Start({"/V", "/b"});
  Platform->ProcessPostedMessages();
  EXPECT_EQ(Platform->ExitCodes, std::vector<int>{EXITDONE});
  EXPECT_EQ(ReadLines(Dir / form.FValidationFileName), std::vector<std::string>{"old validation"});
  const auto log = ReadLines(Dir / form.FBenchmarkFileName);
  ASSERT_EQ(log.size(), 1u + 2u + 1u + 1u);  // the old block, then this run's
  EXPECT_EQ(log[0], "old benchmark");
  // Index 0 is the old line, 1 and 2 are the headers, so 3 is the kernel's line.
  EXPECT_EQ(log[3].rfind("X_A_PAS_1_a\t", 0), 0u);
  // No settings file, and a result list still in place, show that the close step was skipped.
  EXPECT_FALSE(std::filesystem::exists(ConfigDir / INIFILENAME));
  EXPECT_NE(form.FResultList, nullptr);
}

TEST_F(BatchModeTest, AnErrorThatLeavesTheRunEndsBatchModeWithTheProgramOpen) {
  TMainForm& form = Start({"/V"});
  // The validation log's place is taken by a directory: the run's log cannot be written.
  std::filesystem::remove(Dir / form.FValidationFileName);
  // The old log had to go first, because a directory cannot be created over a regular file.
  std::filesystem::create_directories(Dir / form.FValidationFileName);
  Platform->ProcessPostedMessages();
  EXPECT_TRUE(Platform->ExitCodes.empty());
  ASSERT_EQ(Platform->ErrorBoxes.size(), 1u);
  EXPECT_NE(Platform->ErrorBoxes[0].find(form.FValidationFileName), std::string::npos)
      << Platform->ErrorBoxes[0];
  EXPECT_EQ(form.ReportRichEdit.Count(), 1);  // the verdict stays
}

TEST_F(BatchModeTest, TheRunBlockGoesToStandardOutputAlsoWhenTheLogCannotBeWritten) {
  struct Case {
    std::vector<std::string> Arguments;
    bool LogWritable;
  };
  const std::vector<Case> cases = {{{"/V"}, true}, {{"/V"}, false}, {{"-b"}, false}};
  for (const auto& c : cases) {
    TMainForm& form = Start(c.Arguments);
    const std::string log =
        FindCmdLineSwitch(c.Arguments, 'B') ? form.FBenchmarkFileName : form.FValidationFileName;
    if (!c.LogWritable) {
      std::filesystem::remove(Dir / log);
      std::filesystem::create_directories(Dir / log);
    }
    // Capturing starts only here because the run prints while the messages are processed.
    testing::internal::CaptureStdout();
    Platform->ProcessPostedMessages();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string what = testing::PrintToString(c.Arguments) + (c.LogWritable ? "" : " ro");
    // Two header lines, the kernel's line, the empty line: the block the log gets.
    ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << what << out;
    EXPECT_EQ(out.rfind("[22/12/2026 04:05:06] Running \"trelvik\" ", 0), 0u) << what << out;
    EXPECT_NE(out.find("\nX_A_PAS_1_a\t"), std::string::npos) << what << out;
    // The newline count asserted above guarantees at least two characters, so the subtraction
    // cannot wrap.
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n") << what;
    if (c.LogWritable) {
      EXPECT_EQ(Platform->ExitCodes, std::vector<int>{EXITDONE}) << what;
      const auto written = ReadLines(Dir / log);
      ASSERT_EQ(written.size(), 5u) << what;  // the old line, then the block
      std::string block;
      // Starts at 1 to skip the old line, and puts back the line ends that ReadLines strips.
      for (size_t i = 1; i < written.size(); ++i) block += written[i] + "\n";
      EXPECT_EQ(out, block) << what;
    } else {
      ASSERT_EQ(Platform->ErrorBoxes.size(), 1u) << what;
      EXPECT_NE(Platform->ErrorBoxes[0].find("The run log \"" + log + "\" in the folder \"" +
                                             Dir.string() + "\" was not written."),
                std::string::npos)
          << Platform->ErrorBoxes[0];
    }
    Platform->ErrorBoxes.clear();
    Platform->ExitCodes.clear();
    // The path may now be a directory, which would keep the next Start from writing its old log
    // there.
    std::filesystem::remove_all(Dir / form.FValidationFileName);
    std::filesystem::remove_all(Dir / form.FBenchmarkFileName);
  }
}

}  // namespace
}  // namespace trelvik
