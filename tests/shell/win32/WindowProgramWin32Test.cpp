// trelvikw.exe driven as a person drives it, from another process: the button clicks posted to
// its window (ShowErrorDialog off, so no box waits), the status text and the button captions
// waited for, the report read with WM_GETTEXT and held to the console program's batch block;
// screenshots after start-up, Validate All and Benchmark All; Save through the system's dialog;
// the close writes the settings.
// And /V in the window: the same block on standard output, the log, exit code 0.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <dlgs.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ScreenWin32.h"
#include "base/Win32Text.h"
#include "shell/MainWindowPlaces.h"
#include "shell/win32/MainWindowWin32.h"
#include "shell/win32/SelectionListWin32.h"

namespace trelvik::test {
namespace {

namespace fs = std::filesystem;

// Waits are generous: the machine is shared, and Wine starts each kernel's runner.
constexpr auto WAITLIMIT = std::chrono::seconds(180);

std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> Lines;
  std::string Line;
  std::istringstream In(Text);
  while (std::getline(In, Line)) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Lines.push_back(Line);
  }
  return Lines;
}

std::string ReadFile(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// The report lines of a batch block on standard output: after the two header lines, up to the
// block's empty line.
std::vector<std::string> BlockReport(const std::vector<std::string>& Output) {
  std::vector<std::string> Lines;
  for (std::size_t i = 2; i < Output.size() && !Output[i].empty(); ++i) Lines.push_back(Output[i]);
  return Lines;
}

// A file of the build by its path from the folder of this test program: the build's own paths
// are the build machine's, which Wine reads as another drive's.
fs::path InBuild(const char* FromTests) {
  wchar_t Self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, Self, MAX_PATH);
  return fs::path(Self).parent_path() / fs::path(FromTests).make_preferred();
}

// A program of the build started in Dir, its standard output and error in files there.
class TChild {
 public:
  TChild(const std::string& Program, const std::string& Arguments, const fs::path& Dir)
      : FOut(Dir / "stdout.txt"), FErr(Dir / "stderr.txt") {
    SECURITY_ATTRIBUTES Inherit = {sizeof Inherit, nullptr, TRUE};
    HANDLE Out = CreateFileW(FOut.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &Inherit,
                             CREATE_ALWAYS, 0, nullptr);
    HANDLE Err = CreateFileW(FErr.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &Inherit,
                             CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW Start = {};
    Start.cb = sizeof Start;
    Start.dwFlags = STARTF_USESTDHANDLES;
    Start.hStdOutput = Out;
    Start.hStdError = Err;
    std::wstring Line =
        L"\"" + (InBuild(TRELVIK_PROGRAM_DIR) / Program).wstring() + L"\" " + WidenUtf8(Arguments);
    Started = CreateProcessW(nullptr, Line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             Dir.wstring().c_str(), &Start, &FInfo) != FALSE;
    CloseHandle(Out);
    CloseHandle(Err);
  }
  ~TChild() {
    if (!Started) return;
    if (WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT)
      TerminateProcess(FInfo.hProcess, 99);
    CloseHandle(FInfo.hThread);
    CloseHandle(FInfo.hProcess);
  }
  // The exit code, or -1 when the program has not ended within the wait.
  int Wait() const {
    if (WaitForSingleObject(FInfo.hProcess, 180000) != WAIT_OBJECT_0) return -1;
    DWORD Code = 0;
    GetExitCodeProcess(FInfo.hProcess, &Code);
    return static_cast<int>(Code);
  }
  DWORD Id() const { return FInfo.dwProcessId; }
  std::vector<std::string> Output() const { return SplitLines(ReadFile(FOut)); }
  std::string Errors() const { return ReadFile(FErr); }

  bool Started = false;

 private:
  fs::path FOut, FErr;
  PROCESS_INFORMATION FInfo = {};
};

// Text of a control of another process, through the marshalled WM_GETTEXT.
std::string RemoteText(HWND Control) {
  DWORD_PTR Length = 0;
  SendMessageTimeoutW(Control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &Length);
  std::wstring Text(static_cast<std::size_t>(Length) + 1, L'\0');
  DWORD_PTR Got = 0;
  SendMessageTimeoutW(Control, WM_GETTEXT, Text.size(), reinterpret_cast<LPARAM>(Text.data()),
                      SMTO_ABORTIFHUNG, 5000, &Got);
  return NarrowToUtf8(Text.c_str());
}

bool WaitFor(const std::function<bool()>& Done) {
  const auto Deadline = std::chrono::steady_clock::now() + WAITLIMIT;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > Deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

struct TFind {
  DWORD Process;
  HWND Window;  // the main window, once shown
  HWND Box;     // a box the program shows instead (window creation's error)
};

BOOL CALLBACK FindMainWindow(HWND Window, LPARAM Param) {
  auto* Find = reinterpret_cast<TFind*>(Param);
  DWORD Process = 0;
  GetWindowThreadProcessId(Window, &Process);
  wchar_t Class[32] = {};
  GetClassNameW(Window, Class, 32);
  if (Process != Find->Process || !IsWindowVisible(Window)) return TRUE;
  if (lstrcmpW(Class, L"#32770") == 0) Find->Box = Window;
  if (lstrcmpW(Class, MAINWINDOWCLASS) != 0) return TRUE;
  Find->Window = Window;
  return FALSE;
}

// The client area of another process's window on the screen, kept as a BMP.
void ScreenshotOf(HWND Window, const std::string& Name) {
  SetWindowPos(Window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
  RedrawWindow(Window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  RECT Client = {};
  GetClientRect(Window, &Client);
  const int Width = Client.right, Height = Client.bottom;
  MapWindowPoints(Window, HWND_DESKTOP, reinterpret_cast<POINT*>(&Client), 2);
  fs::create_directories(TRELVIK_SCREENSHOT_DIR);
  WriteBmp(std::string(TRELVIK_SCREENSHOT_DIR) + "/" + Name, GrabScreen(Client), Width, Height);
}

class WindowProgramWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() /
          ("trelvikw-" + std::to_string(GetCurrentProcessId()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir / "console");
    fs::create_directories(Dir / "window");
    // The settings of this run alone: none at first, so ShowErrorDialog is off.
    fs::create_directories(Dir / "appdata");
    SetEnvironmentVariableW(L"APPDATA", (Dir / "appdata").wstring().c_str());
  }
  void TearDown() override {
    std::error_code Ignored;
    fs::remove_all(Dir, Ignored);
  }
  // The console program's batch block for Switch ("/V" or "/B"): its report lines.
  std::vector<std::string> ConsoleReport(const char* Switch) {
    TChild Console("trelvik.exe", Switch, Dir / "console");
    EXPECT_TRUE(Console.Started);
    EXPECT_EQ(Console.Wait(), 0) << Console.Errors();
    return BlockReport(Console.Output());
  }

  // The visible main window of Program, once it shows; nullptr, with the text of the box it
  // shows instead in Box, when a box waits for a person first.
  static HWND WindowOf(const TChild& Program, std::string& Box) {
    TFind Find = {Program.Id(), nullptr, nullptr};
    WaitFor([&] {
      EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&Find));
      return Find.Window != nullptr || Find.Box != nullptr;
    });
    if (Find.Box != nullptr) Box = RemoteText(GetDlgItem(Find.Box, 0xFFFF));
    return Find.Box != nullptr ? nullptr : Find.Window;
  }

  fs::path Dir;
};

TEST_F(WindowProgramWin32Test, ClicksRunTheCommandsAndTheReportIsTheConsolesBatchBlock) {
  const std::vector<std::string> Expected = ConsoleReport("/V");
  ASSERT_GE(Expected.size(), 10u);

  TChild Program("trelvikw.exe", "", Dir / "window");
  ASSERT_TRUE(Program.Started);
  std::string Box;
  HWND Window = WindowOf(Program, Box);
  ASSERT_NE(Window, nullptr) << "no window: " << Box << Program.Errors();
  auto Control = [&](const char* Name) { return GetDlgItem(Window, MainWindowControlId(Name)); };
  HWND Status = Control("StatusBar1");
  HWND Report = Control("ReportRichEdit");
  auto ReportLines = [&] {
    std::vector<std::string> Lines = SplitLines(RemoteText(Report));
    while (!Lines.empty() && Lines.back().empty()) Lines.pop_back();
    return Lines;
  };
  // Every kernel is listed at start-up, the first one checked.
  HWND List = GetDlgItem(Window, SELECTIONLISTID);
  ASSERT_TRUE(WaitFor([&] { return GetDlgItem(List, SelectionItemIdWin32(0)) != nullptr; }));
  for (std::size_t i = 0; i < Expected.size(); ++i)
    EXPECT_NE(GetDlgItem(List, SelectionItemIdWin32(static_cast<int>(i))), nullptr) << i;
  EXPECT_EQ(SendMessageW(GetDlgItem(List, SelectionItemIdWin32(0)), BM_GETCHECK, 0, 0),
            BST_CHECKED);
  EXPECT_EQ(RemoteText(Window).rfind("Trelvik for Zorvex Version 0.6.0   (", 0), 0u);
  // ShowErrorDialog off: a failing kernel's box would wait for a person.
  HWND ShowErrorDialog = Control("ShowErrorDialogCheckBox");
  if (SendMessageW(ShowErrorDialog, BM_GETCHECK, 0, 0) == BST_CHECKED)
    PostMessageW(ShowErrorDialog, BM_CLICK, 0, 0);
  ASSERT_TRUE(
      WaitFor([&] { return SendMessageW(ShowErrorDialog, BM_GETCHECK, 0, 0) == BST_UNCHECKED; }));
  ScreenshotOf(Window, "Win32WindowProgramAtStartUp.bmp");

  PostMessageW(Control("ValidateAllButton"), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return RemoteText(Status) == "Validate All Completed"; }))
      << RemoteText(Status);
  EXPECT_EQ(ReportLines(), Expected);
  EXPECT_EQ(RemoteText(Control("ValidateAllButton")), "Validate All");
  ScreenshotOf(Window, "Win32WindowProgramAfterValidateAll.bmp");

  // Benchmark All replaces the verdicts with a score for every kernel, its digit as before.
  PostMessageW(Control("BenchmarkAllButton"), BM_CLICK, 0, 0);
  // While it runs, the window answers at once: it handles its messages where the command
  // repaints and while it waits for the kernel's runner.
  ASSERT_TRUE(WaitFor([&] { return RemoteText(Control("BenchmarkAllButton")) == "Running"; }));
  for (int i = 0; i < 5 && RemoteText(Control("BenchmarkAllButton")) == "Running"; ++i) {
    DWORD_PTR Length = 0;
    const auto Asked = std::chrono::steady_clock::now();
    EXPECT_NE(SendMessageTimeoutW(Window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &Length),
              0);
    EXPECT_LT(std::chrono::steady_clock::now() - Asked, std::chrono::milliseconds(500));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(WaitFor([&] {
    return RemoteText(Status).empty() &&
           RemoteText(Control("BenchmarkAllButton")) == "Benchmark All" &&
           ReportLines().size() == Expected.size();
  })) << RemoteText(Status);
  ScreenshotOf(Window, "Win32WindowProgramAfterBenchmarkAll.bmp");
  // Each kernel has a benchmark line: a score after its digit, or a failed timing (on a busy
  // machine a timing can fail its checks; that is a line of the report as well).
  std::map<std::string, std::string> Digits;
  for (const std::string& Line : Expected)
    Digits[Line.substr(0, Line.find('\t'))] = Line.substr(Line.find('\t') + 1, 1);
  std::set<std::string> Benchmarked;
  for (const std::string& Line : ReportLines()) {
    SCOPED_TRACE(Line);
    const std::size_t First = Line.find('\t'), Last = Line.rfind('\t');
    ASSERT_NE(First, Last);
    const std::string Name = Line.substr(0, First),
                      Middle = Line.substr(First + 1, Last - First - 1);
    const std::string Score = Line.substr(Last + 1);
    ASSERT_FALSE(Score.empty());
    EXPECT_EQ(Score.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_TRUE(Middle == Digits[Name] || (Middle == "Failed" && Score == "9999"));
    Benchmarked.insert(Name);
  }
  EXPECT_EQ(Benchmarked.size(), Digits.size());
  for (const auto& [Name, Digit] : Digits) EXPECT_EQ(Benchmarked.count(Name), 1u) << Name;

  // Save proposes the results file in the system's save dialog and writes the report where the
  // person says, each line ended by CR LF.
  PostMessageW(Control("SaveAsSpeedButton"), BM_CLICK, 0, 0);
  TFind Dialog = {Program.Id(), nullptr, nullptr};
  ASSERT_TRUE(WaitFor([&] {
    EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&Dialog));
    return Dialog.Box != nullptr;
  }));
  HWND Name = GetDlgItem(Dialog.Box, cmb13) != nullptr ? GetDlgItem(Dialog.Box, cmb13)
                                                       : GetDlgItem(Dialog.Box, edt1);
  const std::string Proposed = RemoteText(Name);
  EXPECT_EQ(Proposed.rfind("IDCT_0.6.0_Results_", 0), 0u) << Proposed;
  const fs::path Saved = Dir / "window" / "saved.txt";
  const std::wstring SavedName = Saved.wstring();
  DWORD_PTR Ignored = 0;
  SendMessageTimeoutW(Name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(SavedName.c_str()),
                      SMTO_ABORTIFHUNG, 5000, &Ignored);
  PostMessageW(Dialog.Box, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Saved) && !IsWindow(Dialog.Box); }));
  std::string Joined;
  for (const std::string& Line : ReportLines()) Joined += Line + "\r\n";
  EXPECT_EQ(ReadFile(Saved), Joined);

  // The close writes the settings: the last kernel stays selected after an "All" command, and
  // the check box as the person left it.
  PostMessageW(ShowErrorDialog, BM_CLICK, 0, 0);
  ASSERT_TRUE(
      WaitFor([&] { return SendMessageW(ShowErrorDialog, BM_GETCHECK, 0, 0) == BST_CHECKED; }));
  PostMessageW(Window, WM_CLOSE, 0, 0);
  EXPECT_EQ(Program.Wait(), 0) << Program.Errors();
  const std::string Settings = ReadFile(Dir / "appdata" / "Trelvik" / "Trelvik.Ini");
  EXPECT_NE(Settings.find("SelectedFunction=" + std::to_string(Expected.size() - 1)),
            std::string::npos)
      << Settings;
  EXPECT_NE(Settings.find("ShowErrorDialog=1"), std::string::npos) << Settings;
}

#ifdef TRELVIK_HANG_PLUGIN
// The window program with one plug-in of the build on TRELVIK_KERNEL_PATH, its kernel Kernel
// checked in the list; the window, or nullptr after a failed assertion.
class PluginWindowTest : public WindowProgramWin32Test {
 protected:
  HWND StartWithKernel(const char* Plugin, const std::string& Kernel) {
    SetEnvironmentVariableW(L"TRELVIK_KERNEL_PATH", InBuild(Plugin).wstring().c_str());
    Program = std::make_unique<TChild>("trelvikw.exe", "", Dir / "window");
    std::string Box;
    HWND Window = Program->Started ? WindowOf(*Program, Box) : nullptr;
    SetEnvironmentVariableW(L"TRELVIK_KERNEL_PATH", nullptr);
    EXPECT_NE(Window, nullptr) << "no window: " << Box << Program->Errors();
    if (Window == nullptr) return nullptr;
    HWND List = GetDlgItem(Window, SELECTIONLISTID);
    HWND Item = nullptr;
    for (int i = 0; HWND Next = GetDlgItem(List, SelectionItemIdWin32(i)); ++i)
      if (RemoteText(Next) == Kernel) Item = Next;
    EXPECT_NE(Item, nullptr) << "the plug-in is not listed: " << Program->Errors();
    if (Item == nullptr) return nullptr;
    PostMessageW(Item, BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return SendMessageW(Item, BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    return Window;
  }
  std::unique_ptr<TChild> Program;
};

// A kernel that never returns: Esc gives up its job at once and leaves no line; so does the
// close button, and the window then closes and the program ends.
TEST_F(PluginWindowTest, EscAndCloseGiveUpAKernelThatNeverReturns) {
  HWND Window = StartWithKernel(TRELVIK_HANG_PLUGIN, "InverseDCT_WinHang_Pas_3_a");
  ASSERT_NE(Window, nullptr);
  auto Control = [&](const char* Name) { return GetDlgItem(Window, MainWindowControlId(Name)); };
  HWND Validate = Control("ValidateButton");
  PostMessageW(Validate, BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return RemoteText(Validate) == "Running"; }));
  const auto Pressed = std::chrono::steady_clock::now();
  PostMessageW(Control("ReportRichEdit"), WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_TRUE(WaitFor([&] { return RemoteText(Validate) == "Validate"; }));
  EXPECT_LT(std::chrono::steady_clock::now() - Pressed, std::chrono::seconds(10));
  EXPECT_EQ(RemoteText(Control("StatusBar1")), "Cancelled");
  EXPECT_EQ(RemoteText(Control("ReportRichEdit")), "");

  PostMessageW(Validate, BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return RemoteText(Validate) == "Running"; }));
  PostMessageW(Window, WM_CLOSE, 0, 0);
  EXPECT_EQ(Program->Wait(), 0) << Program->Errors();
}

// A kernel that crashes fails validation: its line says so and is drawn in the failure colour.
TEST_F(PluginWindowTest, AFailedKernelsLineIsDrawnInTheFailureColour) {
  HWND Window = StartWithKernel(TRELVIK_CRASH_PLUGIN, "InverseDCT_WinCrash_Pas_2_a");
  ASSERT_NE(Window, nullptr);
  HWND Report = GetDlgItem(Window, MainWindowControlId("ReportRichEdit"));
  PostMessageW(GetDlgItem(Window, MainWindowControlId("ValidateButton")), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return !RemoteText(Report).empty(); }));
  const std::string Line = SplitLines(RemoteText(Report)).front();
  EXPECT_EQ(Line.rfind("InverseDCT_WinCrash_Pas_2_a\t", 0), 0u) << Line;
  EXPECT_EQ(Line.substr(Line.size() - 7), "\tFailed") << Line;
  ScreenshotOf(Window, "Win32WindowProgramFailedLine.bmp");
  RECT Client = {};
  GetClientRect(Window, &Client);
  MapWindowPoints(Window, HWND_DESKTOP, reinterpret_cast<POINT*>(&Client), 2);
  const std::vector<uint32_t> Pixels = GrabScreen(Client);
  const TControlPlace& P = PlaceOf("ReportRichEdit");
  int Red = 0;
  for (int y = P.Top; y < P.Top + P.Height; ++y)
    for (int x = P.Left; x < P.Left + P.Width; ++x)
      Red += (Pixels[static_cast<std::size_t>(y) * CLIENTWIDTH + static_cast<std::size_t>(x)] &
              0xFFFFFF) == PixelOfBGR(REPORTFAILEDCOLOR);
  EXPECT_GT(Red, 20) << "the failed line's text in the failure colour";
  PostMessageW(Window, WM_CLOSE, 0, 0);
  EXPECT_EQ(Program->Wait(), 0) << Program->Errors();
}
#endif

TEST_F(WindowProgramWin32Test, SwitchVRunsInTheWindowWritesTheConsolesBlockAndEnds) {
  const std::vector<std::string> Expected = ConsoleReport("/V");
  TChild Program("trelvikw.exe", "/V", Dir / "window");
  ASSERT_TRUE(Program.Started);
  EXPECT_EQ(Program.Wait(), 0) << Program.Errors();
  EXPECT_EQ(BlockReport(Program.Output()), Expected);
  bool Logged = false;
  for (const fs::directory_entry& Entry : fs::directory_iterator(Dir / "window"))
    Logged = Logged || Entry.path().filename().string().find("_Validation_") != std::string::npos;
  EXPECT_TRUE(Logged) << "the validation log in the current folder";
  // A batch run never writes the settings.
  EXPECT_FALSE(fs::exists(Dir / "appdata" / "Trelvik" / "Trelvik.Ini"));
}

}  // namespace
}  // namespace trelvik::test
