#include "shell/ShellDisplay.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cstdlib>

namespace trelvik {
namespace {

bool IsSet(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value != nullptr && Value[0] != '\0';
}

// What SelectPlatformForDisplay found: no display at all, or offscreen put behind the
// display's platform.
bool NoDisplay = false;
bool FallbackChosen = false;

}  // namespace

void SelectPlatformForDisplay() {
  if (IsSet("QT_QPA_PLATFORM")) return;
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    NoDisplay = true;
    return;
  }
  // Qt tries the platforms of the list in turn. X first where both are set, as Qt's own
  // default on this system does.
  std::string Platforms;
  if (IsSet("DISPLAY")) Platforms += "xcb;";
  if (IsSet("WAYLAND_DISPLAY")) Platforms += "wayland;";
  Platforms += "offscreen";
  setenv("QT_QPA_PLATFORM", Platforms.c_str(), 1);
  FallbackChosen = true;
}

TDisplay DisplayState() {
  if (NoDisplay) return TDisplay::None;
  if (FallbackChosen && QGuiApplication::platformName() == "offscreen")
    return TDisplay::Unreachable;
  return TDisplay::Shown;
}

std::string UnreachableDisplayName() {
  std::string Name;
  for (const char* Variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (!IsSet(Variable)) continue;
    if (!Name.empty()) Name += ", ";
    Name += std::string(std::getenv(Variable)) + " (" + Variable + ")";
  }
  return Name;
}

bool RunningHeadless() {
  const QString Platform = QGuiApplication::platformName();
  return Platform == "offscreen" || Platform == "minimal";
}

void CentreOnPrimaryScreen(QWidget& Window) {
  if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
    const QRect Frame = Window.frameGeometry();
    Window.move(Screen->availableGeometry().center() -
                QPoint(Frame.width() / 2, Frame.height() / 2));
  }
}

}  // namespace trelvik
