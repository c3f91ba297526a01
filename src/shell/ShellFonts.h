#pragma once
// The window's fonts: the system's nearest sans-serif (and serif) at 8 points.

#include <QFont>

namespace trelvik {

QFont WindowFont();
QFont SerifFont();

}  // namespace trelvik
