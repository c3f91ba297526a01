// The Win32 window: every control of the shared table at its place, in its class, with its
// caption; the labels and headings; the report's tab stops and the status bar's two fields.

#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <richedit.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ScreenWin32.h"
#include "base/Win32Text.h"
#include "shell/MainWindowPlaces.h"
#include "shell/win32/MainWindowWin32.h"

namespace trelvik::test {
namespace {

// Each test creates a main window of its own and destroys it afterwards, so a size, text or colour
// one test sets cannot reach the next. The helpers read a control back through plain Win32 calls,
// which lets the tests compare what the window really holds with the table's numbers. The window
// starts unshown as far as the fixture goes: a test that asks about visibility shows it first.
class MainWindowWin32Test : public ::testing::Test {
 protected:
  void SetUp() override { Window = static_cast<HWND>(CreateMainWindowWin32(L"Trelvik")); }
  void TearDown() override { DestroyWindow(Window); }

  // A child's rectangle in the window's client area, as the table gives places.
  RECT PlaceOfChild(HWND Child) const {
    RECT R = {};
    GetWindowRect(Child, &R);
    // GetWindowRect answers in screen coordinates. The count of 2 makes the call treat the RECT as
    // its two corner points, so both corners move into the client area and the size stays the
    // same.
    MapWindowPoints(HWND_DESKTOP, Window, reinterpret_cast<POINT*>(&R), 2);
    return R;
  }
  static std::string Text(HWND Child) {
    // The zeroed buffer makes a failed read come back as an empty string. Text past 255 characters
    // is cut, which is why the report test reads its text in another way.
    wchar_t Buffer[256] = {};
    GetWindowTextW(Child, Buffer, 256);
    return NarrowToUtf8(Buffer);
  }
  static std::string Class(HWND Child) {
    wchar_t Buffer[64] = {};
    GetClassNameW(Child, Buffer, 64);
    return NarrowToUtf8(Buffer);
  }

  HWND Window = nullptr;
};

TEST_F(MainWindowWin32Test, TheClientAreaIsTheTablesAndTheWindowNeverShrinksBelowIt) {
  RECT Client = {};
  GetClientRect(Window, &Client);
  EXPECT_EQ(Client.right - Client.left, CLIENTWIDTH);
  EXPECT_EQ(Client.bottom - Client.top, CLIENTHEIGHT);
  // The message is sent by the test with a zeroed structure, so the sizes found in it afterwards
  // were put there by the window's own handling and are not the system's defaults.
  MINMAXINFO Info = {};
  SendMessageW(Window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&Info));
  RECT Outer = {};
  GetWindowRect(Window, &Outer);
  // The minimum track size counts the frame and title bar, so it is held against the outer
  // rectangle, not the client area. The window still has its creation size here, which makes that
  // size the smallest one.
  EXPECT_EQ(Info.ptMinTrackSize.x, Outer.right - Outer.left);
  EXPECT_EQ(Info.ptMinTrackSize.y, Outer.bottom - Outer.top);
}

TEST_F(MainWindowWin32Test, EveryControlOfTheSharedTableStandsOnItsRow) {
  for (const TControlPlace& P : MAINWINDOWPLACES) {
    SCOPED_TRACE(P.Name);
    HWND Child = GetDlgItem(Window, MainWindowControlId(P.Name));
    // A missing control ends the test here, since the checks below would only measure a null
    // handle.
    ASSERT_NE(Child, nullptr);
    const RECT R = PlaceOfChild(Child);
    EXPECT_EQ(R.left, P.Left);
    EXPECT_EQ(R.top, P.Top);
    EXPECT_EQ(R.right - R.left, P.Width);
    EXPECT_EQ(R.bottom - R.top, P.Height);
    if (P.Caption[0] != '\0') {
      EXPECT_EQ(Text(Child), P.Caption);
    }
    if (P.Label[0] != '\0') {
      HWND Label = GetDlgItem(Window, MainWindowLabelId(P.Name));
      ASSERT_NE(Label, nullptr);
      EXPECT_EQ(Text(Label), P.Label);
      const RECT L = PlaceOfChild(Label);
      EXPECT_EQ(L.left, P.Left);
      EXPECT_EQ(L.top, P.Top - RESULTLABELABOVE);
      EXPECT_GT(L.right - L.left, 0) << "a label sized to its text";
    }
  }
  for (const THeadingPlace& H : MAINWINDOWHEADINGS) {
    HWND Heading = GetDlgItem(Window, MainWindowHeadingId(H.Name));
    ASSERT_NE(Heading, nullptr) << H.Name;
    EXPECT_EQ(Text(Heading), H.Caption);
    const RECT R = PlaceOfChild(Heading);
    EXPECT_EQ(R.left, H.Left);
    EXPECT_EQ(R.top, H.Top);
  }
  // A name outside the table gives the id 0 instead of another control's id.
  EXPECT_EQ(MainWindowControlId("NoSuchControl"), 0);
}

// The numbers of the Qt window's own growth test: the same rule, read from the same table.
TEST_F(MainWindowWin32Test, AWiderTallerWindowGrowsTheListAndTheReportAndMovesTheRestAlong) {
  // Takes a client size, because the table's places are client coordinates, while SetWindowPos
  // wants the outer size. AdjustWindowRectEx adds the frame for the window's own styles, with
  // FALSE for no menu; it may move the left and top edges below 0, so the size is taken as a
  // difference of edges.
  auto ResizeClient = [&](int Width, int Height) {
    RECT Outer = {0, 0, Width, Height};
    AdjustWindowRectEx(&Outer, static_cast<DWORD>(GetWindowLongPtrW(Window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(Window, GWL_EXSTYLE)));
    SetWindowPos(Window, nullptr, 0, 0, Outer.right - Outer.left, Outer.bottom - Outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  };
  // Gives left, top, width and height as one string, so a mismatch prints the whole place at once.
  auto At = [&](const char* Name) {
    const RECT R = PlaceOfChild(GetDlgItem(Window, MainWindowControlId(Name)));
    return std::to_string(R.left) + "," + std::to_string(R.top) + "," +
           std::to_string(R.right - R.left) + "," + std::to_string(R.bottom - R.top);
  };
  ResizeClient(948 + 200, 617 + 100);
  // The client area is now 1148 by 717. The panel and the status bar span the full width, and the
  // bar ends at the bottom: 698 + 19 = 717. The list ends at 160 + 397 = 557, 6 pixels before the
  // report at 563, and both end at 613 (66 + 547 and 73 + 540).
  const std::pair<const char*, const char*> Grown[] = {
      {"Panel1", "0,0,1148,49"},
      {"ValidateButton", "32,86,97,33"},
      {"FunctionSelectionRadioGroup", "160,66,397,547"},
      {"BitBtn1", "160,644,75,25"},
      {"ReportRichEdit", "563,73,414,540"},
      {"ClearButton", "564,627,75,25"},
      {"BenchmarkAllButton", "764,625,113,49"},
      {"SpreadBench1Edit", "993,71,121,21"},
      {"BenchTestButton", "1015,439,75,25"},
      {"CloseBitBtn", "1065,659,75,25"},
      {"StatusBar1", "0,698,1148,19"},
  };
  for (const auto& [Name, Place] : Grown) EXPECT_EQ(At(Name), Place) << Name;
  const RECT Heading = PlaceOfChild(GetDlgItem(Window, MainWindowHeadingId("Label6")));
  EXPECT_EQ(Heading.left, 732);
  // Back at its own size every control stands where the table puts it.
  ResizeClient(948, 617);
  // Every row is compared exactly, so a layout that lost or gained a pixel through rounding on the
  // way out and back would show up here.
  for (const TControlPlace& P : MAINWINDOWPLACES) {
    EXPECT_EQ(At(P.Name), std::to_string(P.Left) + "," + std::to_string(P.Top) + "," +
                              std::to_string(P.Width) + "," + std::to_string(P.Height))
        << P.Name;
  }
}

TEST_F(MainWindowWin32Test, EachControlIsOfItsKindAndTheHiddenOnesAreHidden) {
  struct TCase {
    const char* Name;
    const char* Class;
    LONG_PTR Style;  // bits that must be set
    bool Visible;
  };
  // A style of 0 asks nothing, since any value masked with 0 is 0. BS_PUSHBUTTON is itself 0, so
  // the first row really asks for WS_TABSTOP.
  const TCase Cases[] = {
      {"ValidateButton", "Button", BS_PUSHBUTTON | WS_TABSTOP, true},
      {"ShowErrorDialogCheckBox", "Button", BS_AUTOCHECKBOX, true},
      {"FunctionSelectionRadioGroup", "Button", BS_GROUPBOX, true},
      {"AlignCheckEdit", "Edit", ES_READONLY, true},
      {"MaxSpreadBenchPercentageEdit", "Edit", ES_READONLY, true},
      {"SpreadBench1Edit", "Edit", 0, true},
      {"ReportRichEdit", "RichEdit20W", ES_READONLY | ES_MULTILINE, true},
      {"StatusBar1", "msctls_statusbar32", 0, true},
      {"ResultEdit", "Edit", 0, false},
      {"BitBtn1", "Button", 0, false},
  };
  // IsWindowVisible is true only when the parents are visible too, so without this step every
  // control would count as hidden.
  ShowWindow(Window, SW_SHOWNOACTIVATE);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    HWND Child = GetDlgItem(Window, MainWindowControlId(C.Name));
    ASSERT_NE(Child, nullptr);
    EXPECT_EQ(Class(Child), C.Class);
    EXPECT_EQ(GetWindowLongPtrW(Child, GWL_STYLE) & C.Style, C.Style);
    EXPECT_EQ(IsWindowVisible(Child) != FALSE, C.Visible);
  }
  // The result boxes the user types in take text; the read-only ones refuse typing only.
  HWND Edit = GetDlgItem(Window, MainWindowControlId("SpreadBench1Edit"));
  // The masked comparison in the table can only prove that bits are set; that a bit is clear needs
  // this check of its own.
  EXPECT_EQ(GetWindowLongPtrW(Edit, GWL_STYLE) & ES_READONLY, 0);
}

TEST_F(MainWindowWin32Test, TheReportHasItsTabStopsAndTheStatusBarItsTwoFields) {
  HWND Report = GetDlgItem(Window, MainWindowControlId("ReportRichEdit"));
  SetWindowTextW(Report, L"IDCT_Reference\tPassed\t1.00");
  PARAFORMAT Format = {};
  // The control tells the version of the structure by its size, so this must be set before the
  // message is sent.
  Format.cbSize = sizeof Format;
  // EM_GETPARAFORMAT describes the selected paragraph; this puts the selection in the first line.
  SendMessageW(Report, EM_SETSEL, 0, 0);
  SendMessageW(Report, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&Format));
  ASSERT_EQ(Format.cTabCount, 2);
  // The low 24 bits of a tab entry hold its position, and the mask drops the rest. A point is 20
  // twips, hence the factor.
  EXPECT_EQ(Format.rgxTabs[0] & 0x00FFFFFF, REPORTTABSTOP1 * 20);  // twips
  EXPECT_EQ(Format.rgxTabs[1] & 0x00FFFFFF, REPORTTABSTOP2 * 20);

  HWND Bar = GetDlgItem(Window, MainWindowControlId("StatusBar1"));
  int Edges[4] = {};
  // The message returns the number of fields and fills in the right edge of each, so the first
  // edge is the border between the two.
  EXPECT_EQ(SendMessageW(Bar, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(Edges)), 2);
  EXPECT_EQ(Edges[0], PlaceOf("StatusBar1").Width / 2);
}

TEST_F(MainWindowWin32Test, ReportLinesKeepTheTabStopsAndFailedOnesTakeAnotherColour) {
  HWND Report = GetDlgItem(Window, MainWindowControlId("ReportRichEdit"));
  const std::vector<std::string> Lines = {"K\t0\tPassed", "K\tA\tFailed", "K\tFailed\t9999",
                                          "K\t0\t1234", ""};
  // One flag for each entry of Lines, the empty last one included. That last entry is what makes
  // the expected text end in a line break.
  const std::vector<bool> Failed = {false, true, true, false, false};
  // Reads the text at its full length. The length leaves out the closing null, so one more
  // character is reserved, and c_str() then stops at the null.
  auto TextOfReport = [&] {
    std::wstring Text(static_cast<std::size_t>(GetWindowTextLengthW(Report)) + 1, L'\0');
    GetWindowTextW(Report, Text.data(), static_cast<int>(Text.size()));
    return NarrowToUtf8(Text.c_str());
  };
  // Selects the line's first character and reads its format. The colour counts only with
  // CFE_AUTOCOLOR clear, because the control ignores crTextColor while that effect is set. The
  // selection stays on the line afterwards.
  auto Coloured = [&](int Line) {
    const LRESULT Start = SendMessageW(Report, EM_LINEINDEX, static_cast<WPARAM>(Line), 0);
    SendMessageW(Report, EM_SETSEL, static_cast<WPARAM>(Start), Start + 1);
    CHARFORMAT2W Format = {};
    Format.cbSize = sizeof Format;
    SendMessageW(Report, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&Format));
    return (Format.dwEffects & CFE_AUTOCOLOR) == 0 && Format.crTextColor == REPORTFAILEDCOLOR;
  };
  // Made whole, and grown by lines added at the end: the same text and colours either way.
  for (const std::vector<std::string>& Before :
       {std::vector<std::string>{}, std::vector<std::string>{"Other\t0\tPassed"},
        std::vector<std::string>(Lines.begin(), Lines.begin() + 2)}) {
    // Three starting points: nothing; a line that Lines does not begin with, so it must disappear;
    // and the first two entries of Lines, which only need the rest added.
    SCOPED_TRACE(Before.size());
    ShowReportLinesWin32(Report, {}, Before,
                         std::vector<bool>(Failed.begin(), Failed.begin() + std::ssize(Before)));
    ShowReportLinesWin32(Report, Before, Lines, Failed);
    EXPECT_EQ(TextOfReport(), "K\t0\tPassed\r\nK\tA\tFailed\r\nK\tFailed\t9999\r\nK\t0\t1234\r\n");
    // The fifth entry is empty and has no character to read a colour from, so the loop stops after
    // four.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(Coloured(i), Failed[static_cast<std::size_t>(i)]) << i;
      // Every line's fields on the report's tab stops, however it came in.
      PARAFORMAT Format = {};
      Format.cbSize = sizeof Format;
      // Reads the paragraph of line i because Coloured(i) has just left the selection there; the
      // two steps must keep this order.
      SendMessageW(Report, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&Format));
      ASSERT_EQ(Format.cTabCount, 2) << i;
      EXPECT_EQ(Format.rgxTabs[0] & 0x00FFFFFF, REPORTTABSTOP1 * 20) << i;
    }
  }
  ShowReportLinesWin32(Report, Lines, {}, {});
  EXPECT_EQ(TextOfReport(), "");
}

// What a person sees at start-up, kept as the build's artefact; the alignment box's own colour
// on the screen shows the window drew itself, not only that it was made.
TEST_F(MainWindowWin32Test, TheWindowAtStartUpIsDrawnAndKeptAsAScreenshot) {
  const std::vector<uint32_t> Pixels = Screenshot(Window, "Win32MainWindowAtStartUp.bmp");
  // The indexing below relies on one value per client pixel, row after row, so a picture of
  // another size ends the test here.
  ASSERT_EQ(Pixels.size(), static_cast<std::size_t>(CLIENTWIDTH) * CLIENTHEIGHT);
  const TControlPlace& Align = PlaceOf("AlignCheckEdit");
  const uint32_t Inside = Pixels[static_cast<std::size_t>(Align.Top + Align.Height / 2) *
                                     static_cast<std::size_t>(CLIENTWIDTH) +
                                 static_cast<std::size_t>(Align.Left + Align.Width / 2)];
  EXPECT_EQ(Inside & 0xFFFFFF, PixelOfBGR(ALIGNCHECKEDITCOLOR));
  // The tool buttons show a picture each, and no two the same.
  std::vector<std::vector<bool>> Pictures;
  for (const char* Name : {"SaveAsSpeedButton", "PrintSpeedButton", "AboutSpeedButton"}) {
    const TControlPlace& P = PlaceOf(Name);
    // One flag per pixel of the button, true where it has the button text colour. Comparing these
    // flags compares the drawings themselves.
    std::vector<bool> Ink;
    for (int y = P.Top; y < P.Top + P.Height; ++y)
      for (int x = P.Left; x < P.Left + P.Width; ++x)
        Ink.push_back(
            (Pixels[static_cast<std::size_t>(y) * CLIENTWIDTH + static_cast<std::size_t>(x)] &
             0xFFFFFF) == PixelOfBGR(GetSysColor(COLOR_BTNTEXT)));
    EXPECT_GT(std::count(Ink.begin(), Ink.end(), true), 10) << Name;
    // Each picture is held against those before it, which over three buttons covers all three
    // pairs.
    for (const std::vector<bool>& Other : Pictures) EXPECT_NE(Ink, Other) << Name;
    Pictures.push_back(Ink);
  }
}

TEST_F(MainWindowWin32Test, TheProgressBarShowsWhereALongCommandStandsAndOnlyThen) {
  ShowWindow(Window, SW_SHOWNOACTIVATE);
  HWND Bar = GetDlgItem(Window, MainWindowControlId("StatusBar1"));
  // The progress bar is a child of the status bar, not of the window, so it is looked up there.
  HWND Progress = GetDlgItem(Bar, PROGRESSBARID);
  ASSERT_NE(Progress, nullptr);
  EXPECT_FALSE(IsWindowVisible(Progress));
  ShowProgressWin32(Window, true, 3, 10);
  EXPECT_TRUE(IsWindowVisible(Progress));
  EXPECT_EQ(SendMessageW(Progress, PBM_GETPOS, 0, 0), 3);
  // With FALSE the message returns the upper limit of the range; TRUE would return the lower one.
  EXPECT_EQ(SendMessageW(Progress, PBM_GETRANGE, FALSE, 0), 10);
  // Inside the status bar, at its right end.
  RECT InBar = {}, BarClient = {};
  GetWindowRect(Progress, &InBar);
  MapWindowPoints(HWND_DESKTOP, Bar, reinterpret_cast<POINT*>(&InBar), 2);
  GetClientRect(Bar, &BarClient);
  // The first field ends at half the bar's width, so starting at or after the middle keeps the
  // progress bar off its text.
  EXPECT_GE(InBar.left, BarClient.right / 2);
  EXPECT_LE(InBar.right, BarClient.right);
  EXPECT_LE(InBar.bottom, BarClient.bottom);
  ShowProgressWin32(Window, false, 10, 10);
  EXPECT_FALSE(IsWindowVisible(Progress));
}

TEST_F(MainWindowWin32Test, ControlsWithAHintShowItAndNoOthers) {
  for (const TControlPlace& P : MAINWINDOWPLACES)
    EXPECT_EQ(HintOfWin32(Window, MainWindowControlId(P.Name)), P.Hint) << P.Name;
}

// The spread box takes the colour its verdict gives it, and only that box does.
TEST_F(MainWindowWin32Test, AResultBoxTakesTheColourItIsGiven) {
  // A COLORREF keeps green in its middle byte, so this value reads the same whether red or blue
  // comes first.
  constexpr unsigned long Green = 0x0000FF00;
  SetBoxColourWin32(Window, MainWindowControlId("MaxSpreadBenchPercentageEdit"), Green);
  const std::vector<uint32_t> Pixels = Screenshot(Window, "Win32MainWindowColouredBox.bmp");
  auto Middle = [&](const char* Name) {
    const TControlPlace& P = PlaceOf(Name);
    return Pixels[static_cast<std::size_t>(P.Top + P.Height / 2) *
                      static_cast<std::size_t>(CLIENTWIDTH) +
                  static_cast<std::size_t>(P.Left + P.Width / 2)] &
           0xFFFFFF;
  };
  EXPECT_EQ(Middle("MaxSpreadBenchPercentageEdit"), PixelOfBGR(Green));
  // A box that was given no colour keeps the system's tooltip background, which shows the colour
  // is held per control.
  EXPECT_EQ(Middle("SpreadBench1Edit"), PixelOfBGR(GetSysColor(COLOR_INFOBK)));
}

}  // namespace
}  // namespace trelvik::test
