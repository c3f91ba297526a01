#pragma once
// Pictures of windows for people to look at: test artefacts and the --screenshot option.

#include <QString>

class QWidget;

namespace trelvik {

// Renders Window with its children as it looks now into a PNG file. Returns false when the
// file cannot be written.
bool SaveScreenshot(QWidget& Window, const QString& Path);

}  // namespace trelvik
