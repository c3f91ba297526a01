#pragma once
// The main window in the Win32 API: the controls of the shared table (shell/MainWindowPlaces.h)
// at their places, each under a control ID of its own, so a test or a driver finds it with
// GetDlgItem. Handles are kept as void* here: only the Win32 files include the system's headers.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// The window class, which a driver finds the window by.
constexpr const wchar_t* MAINWINDOWCLASS = L"TMainForm";

// The control ID of a control of the table, of the label above a result box and of a
// heading; 0 for a name none of them holds.
int MainWindowControlId(std::string_view Name);
int MainWindowLabelId(std::string_view ControlName);
int MainWindowHeadingId(std::string_view Name);

// Registers the window class, loads the rich edit and the common controls, and creates the
// window with every control at the size the table gives (its client area CLIENTWIDTH by
// CLIENTHEIGHT), not yet shown. Raises EOSError when the system refuses.
void* CreateMainWindowWin32(const wchar_t* Caption);

// The report's tab stops at these points from its left edge.
void SetReportTabStopsWin32(void* Report, const int* Points, int Count);

// What the window's messages call, set by whoever drives the window; an unset one does
// nothing. The window owns them and drops them when it is destroyed.
struct TMainWindowHandlersWin32 {
  // WM_COMMAND of a child: its control ID and the notification (BN_CLICKED, EN_CHANGE).
  std::function<void(int ControlId, int Code)> Command;
  // The frame's close button, Alt+F4 or the Close button: true lets the window be destroyed.
  std::function<bool()> CloseRequested;
  // The private message of batch mode (WM_POSTPROCESSING), posted to the window itself.
  std::function<void()> Posted;
  // The window is being destroyed (the program posts its quit message here).
  std::function<void()> Destroyed;
};
TMainWindowHandlersWin32& MainWindowHandlersWin32(void* Window);

// The progress bar at the status bar's right end: shown with Done of Total while a long
// command runs (Active), hidden otherwise.
void ShowProgressWin32(void* Window, bool Active, int Done, int Total);
// The progress bar's control ID, a child of the status bar.
constexpr int PROGRESSBARID = 3950;

// The hint a control shows when the mouse rests on it; "" for none.
std::string HintOfWin32(void* Window, int ControlId);

// The background of the result box ControlId, 0x00BBGGRR; its text keeps the hint colour.
// Until one is set a box has the hint background, the alignment box its own colour.
void SetBoxColourWin32(void* Window, int ControlId, unsigned long Colour);

// The report's text: Lines, each ended by a line break but the last, those marked in Failed
// drawn in the colour of a failure (the text stays as it is). When the report shows the start
// of Lines already, only the new lines are added, so the report does not flicker as a run
// adds one line at a time; Shown is what it showed before.
void ShowReportLinesWin32(void* Report, const std::vector<std::string>& Shown,
                          const std::vector<std::string>& Lines, const std::vector<bool>& Failed);
// The colour of a failed report line, 0x00BBGGRR.
constexpr unsigned long REPORTFAILEDCOLOR = 0x000000B0;

}  // namespace trelvik
