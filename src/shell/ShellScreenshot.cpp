/*
 * Grabs the widget into a pixmap and writes PNG whatever the suffix.
 */
#include "shell/ShellScreenshot.h"

#include <QPixmap>
#include <QWidget>

namespace trelvik {

bool SaveScreenshot(QWidget& Window, const QString& Path) {
  Window.ensurePolished();
  return Window.grab().save(Path, "PNG");
}

}  // namespace trelvik
