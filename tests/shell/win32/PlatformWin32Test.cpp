// The Win32 platform the commands speak to: real boxes answered as a person would, the save
// dialog, the posted message of batch mode, the input a running command drops, Esc, and a
// batch run's dialogs on the console.

#include <windows.h>
// After windows.h, which they build on.
#include <commdlg.h>
#include <dlgs.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScreenWin32.h"
#include "base/Win32Text.h"
#include "shell/win32/MainWindowWin32.h"
#include "shell/win32/PlatformWin32.h"
#include "shell/win32/SelectionListWin32.h"

namespace trelvik::test {
namespace {

class PlatformWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    Window = static_cast<HWND>(CreateMainWindowWin32(L"Trelvik"));
    Platform.SetMainWindow(Window);
    Platform.SetCancelFlag(Cancel);
    ShowWindow(Window, SW_SHOWNOACTIVATE);
  }
  void TearDown() override { DestroyWindow(Window); }

  TRecordedDialogs Console;
  TWin32Platform Platform{Console};
  std::atomic<bool> Cancel{false};
  HWND Window = nullptr;
};

TEST_F(PlatformWin32Test, AnErrorIsARealBoxWithTheMessageAndTheProgramsName) {
  std::string Caption, Message;
  AnswerNextDialog([&](HWND Box) {
    Caption = WindowText(Box);
    Message = WindowText(GetDlgItem(Box, 0xFFFF));  // the box's text
    PostMessageW(Box, WM_COMMAND, IDOK, 0);
  });
  Platform.ShowErrorBox("No test data: IDCTBenchmarkData.txt: missing");
  ASSERT_TRUE(DialogAnswered());
  EXPECT_EQ(Caption, "Trelvik");
  EXPECT_EQ(Message, "No test data: IDCTBenchmarkData.txt: missing");

  AnswerNextDialog([&](HWND Box) {
    Caption = WindowText(Box);
    PostMessageW(Box, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(Platform.ShowMessage("Validate 3 failed", "Error Trap", TMessageButtons::Ok),
            TMessageResult::Ok);
  ASSERT_TRUE(DialogAnswered());
  EXPECT_EQ(Caption, "Error Trap");
  EXPECT_TRUE(Console.Shown.empty());
}

TEST_F(PlatformWin32Test, APostedMessageWaitsForTheMessageLoopPastAnErrorBoxOfCreation) {
  int Runs = 0;
  Platform.Post([&] { ++Runs; });
  // Window creation's error box turns a loop of its own before the message loop runs.
  AnswerNextDialog([](HWND Box) { PostMessageW(Box, WM_COMMAND, IDOK, 0); });
  Platform.ShowErrorBox("QueryPerformanceFrequency failed");
  ASSERT_TRUE(DialogAnswered());
  PumpMessages();
  EXPECT_EQ(Runs, 0);
  Platform.BeginMessageLoop();
  PumpMessages();
  EXPECT_EQ(Runs, 1);
  // Once the loop runs, a posted handler comes through the queue: not at once, but soon.
  Platform.Post([&] { ++Runs; });
  EXPECT_EQ(Runs, 1);
  PumpMessages();
  EXPECT_EQ(Runs, 2);
}

// A control of the window that counts the mouse and key messages it is given.
int ProbeInputs = 0;
LRESULT CALLBACK ProbeProc(HWND Probe, UINT Message, WPARAM W, LPARAM L) {
  if (Message == WM_LBUTTONDOWN || Message == WM_KEYDOWN) ++ProbeInputs;
  return DefWindowProcW(Probe, Message, W, L);
}

TEST_F(PlatformWin32Test, ARunningCommandRepaintsButDropsInputAndEscGivesItUp) {
  WNDCLASSW Class = {};
  Class.lpfnWndProc = ProbeProc;
  Class.hInstance = GetModuleHandleW(nullptr);
  Class.lpszClassName = L"TInputProbe";
  RegisterClassW(&Class);
  HWND Probe = CreateWindowExW(0, L"TInputProbe", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, Window,
                               nullptr, Class.hInstance, nullptr);
  ASSERT_NE(Probe, nullptr);
  auto PostInput = [&] {
    PostMessageW(Probe, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(Probe, WM_KEYDOWN, VK_ESCAPE, 0);
  };
  // Outside a command the input arrives: the test can see it.
  ProbeInputs = 0;
  PostInput();
  Platform.ProcessMessages();
  ASSERT_EQ(ProbeInputs, 2);
  EXPECT_FALSE(Cancel);

  int Posted = 0;
  Platform.BeginMessageLoop();
  Platform.RunCommand([&] {
    ProbeInputs = 0;
    PostInput();
    // A posted message waits for the command's end: one command at a time.
    Platform.Post([&] { ++Posted; });
    Platform.ProcessPaintEvents();
    EXPECT_TRUE(Cancel) << "Esc gives the running kernel up";
    EXPECT_EQ(ProbeInputs, 0) << "and no input reaches the window";
    EXPECT_EQ(Posted, 0);
  });
  PumpMessages();
  EXPECT_EQ(Posted, 1);
  // The next command starts with the cancel flag clear.
  Platform.RunCommand([&] { EXPECT_FALSE(Cancel); });
}

TEST_F(PlatformWin32Test, AnErrorThatLeavesACommandIsShownAndTheProgramGoesOn) {
  Platform.SetBatchRun(true);
  int After = 0;
  Platform.SetAfterCommandHandler([&] { ++After; });
  EXPECT_FALSE(Platform.RunCommand([] { throw std::runtime_error("Cannot write the log"); }));
  EXPECT_TRUE(Platform.RunCommand([] {}));
  EXPECT_EQ(After, 2);
  ASSERT_EQ(Console.Shown.size(), 1u);
  EXPECT_EQ(Console.Shown[0], "error Cannot write the log");
}

TEST_F(PlatformWin32Test, ABatchRunNeverWaitsOnABoxAndEndsWhenItsHandlerFails) {
  Platform.SetBatchRun(true);
  int Failures = 0;
  Platform.SetBatchFailureHandler([&] { ++Failures; });
  EXPECT_EQ(Platform.ShowMessage("Validate 3 failed", "Error Trap", TMessageButtons::Ok),
            TMessageResult::Ok);
  Platform.ShowErrorBox("Cannot write the log");
  EXPECT_EQ(Platform.SaveDialog({"Text files (*.txt)|*.TXT", "C:\\", "IDCT_Results.txt"}),
            std::nullopt);
  Platform.ShowAboutBox();
  const std::vector<std::string> Expected = {"message Error Trap: Validate 3 failed",
                                             "error Cannot write the log", "save IDCT_Results.txt",
                                             "about"};
  EXPECT_EQ(Console.Shown, Expected);

  Platform.BeginMessageLoop();
  Platform.Post([] { throw std::runtime_error("Cannot write the log"); });
  PumpMessages();
  EXPECT_EQ(Failures, 1);
}

TEST(SaveDialogFilterWin32Test, EachFieldEndsInANullAndTheWholeInTwo) {
  EXPECT_EQ(SaveDialogFilterWin32("Text files (*.txt)|*.TXT"),
            std::wstring(L"Text files (*.txt)\0*.TXT\0\0", 26));
}

class SaveDialogWin32Test : public PlatformWin32Test {
 protected:
  void SetUp() override {
    PlatformWin32Test::SetUp();
    Dir = std::filesystem::temp_directory_path() /
          ("trelvik-save-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(Dir);
    Before = std::filesystem::current_path();
  }
  void TearDown() override {
    std::filesystem::current_path(Before);
    std::filesystem::remove_all(Dir);
    PlatformWin32Test::TearDown();
  }
  TSaveDialogOptions Options() const {
    return {"Text files (*.txt)|*.TXT", Dir.string(), "IDCT_0.6.0_Results_Northwood.txt"};
  }
  std::filesystem::path Dir, Before;
};

TEST_F(SaveDialogWin32Test, ProposesTheResultsFileAndReturnsTheChosenPath) {
  std::string Proposed, Filter;
  AnswerNextDialog([&](HWND Box) {
    Proposed = WindowText(GetDlgItem(Box, cmb13));
    if (Proposed.empty()) Proposed = WindowText(GetDlgItem(Box, edt1));
    Filter = WindowText(GetDlgItem(Box, cmb1));
    PostMessageW(Box, WM_COMMAND, IDOK, 0);
  });
  const std::optional<std::string> Path = Platform.SaveDialog(Options());
  ASSERT_TRUE(DialogAnswered());
  EXPECT_EQ(Proposed, "IDCT_0.6.0_Results_Northwood.txt");
  EXPECT_EQ(Filter, "Text files (*.txt)");
  ASSERT_TRUE(Path.has_value());
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(*Path).parent_path(), Dir))
      << *Path;
  EXPECT_EQ(std::filesystem::path(*Path).filename(), "IDCT_0.6.0_Results_Northwood.txt");
  // The run logs are named relative to the current directory, which the dialog leaves alone.
  EXPECT_EQ(std::filesystem::current_path(), Before);
}

TEST_F(SaveDialogWin32Test, CancellingChoosesNothing) {
  AnswerNextDialog([](HWND Box) { PostMessageW(Box, WM_COMMAND, IDCANCEL, 0); });
  EXPECT_EQ(Platform.SaveDialog(Options()), std::nullopt);
  ASSERT_TRUE(DialogAnswered());
}

}  // namespace
}  // namespace trelvik::test
