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

}  // namespace

bool SelectPlatformForDisplay() {
  if (IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) return false;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return true;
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
