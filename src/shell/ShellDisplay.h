#pragma once
// Which Qt platform the program runs on, and what that means for its dialogs.

#include <string>

class QWidget;

namespace trelvik {

// What the program found to show its window on.
enum class TDisplay {
  Shown,        // a display, or a platform the user chose (QT_QPA_PLATFORM)
  None,         // neither DISPLAY nor WAYLAND_DISPLAY is set
  Unreachable,  // one is set but cannot be opened (a stale value left by ssh -X or tmux)
};

// Call before the application object exists. Unless the user chose a platform, selects Qt's
// offscreen platform when there is no display, and otherwise the display's platform with
// offscreen as Qt's fallback, so that a display that cannot be opened does not abort the
// program.
void SelectPlatformForDisplay();

// Once the application object exists: what the program runs on.
TDisplay DisplayState();
// The display that could not be opened, as its variable names it: ":99 (DISPLAY)".
std::string UnreachableDisplayName();

// True when nobody can see the window: the offscreen or minimal platform is in use. Dialogs then
// write to standard error instead of waiting for a click that cannot come.
bool RunningHeadless();

// Moves Window, frame included, to the middle of the primary screen's free area.
void CentreOnPrimaryScreen(QWidget& Window);

}  // namespace trelvik
