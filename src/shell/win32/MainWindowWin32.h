#pragma once
// The main window in the Win32 API: the controls of the shared table (shell/MainWindowPlaces.h)
// at their places, each under a control ID of its own, so a test or a driver finds it with
// GetDlgItem. Handles are kept as void* here: only the Win32 files include the system's headers.

#include <string_view>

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

}  // namespace trelvik
