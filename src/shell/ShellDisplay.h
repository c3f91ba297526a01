#pragma once
// Which Qt platform the program runs on, and what that means for its dialogs.

class QWidget;

namespace trelvik {

// Selects Qt's offscreen platform when there is no display (neither DISPLAY nor
// WAYLAND_DISPLAY is set) and the user chose no platform, so that the program also runs over
// SSH. Call before the application object exists. Returns true when it chose offscreen.
bool SelectPlatformForDisplay();

// True when nobody can see the window: the offscreen or minimal platform is in use. Dialogs then
// write to standard error instead of waiting for a click that cannot come.
bool RunningHeadless();

// Moves Window, frame included, to the middle of the primary screen's free area.
void CentreOnPrimaryScreen(QWidget& Window);

}  // namespace trelvik
