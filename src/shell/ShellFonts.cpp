/*
 * Asks for a generic family at 8 points, with a style hint steering Qt's substitution.
 */
#include "shell/ShellFonts.h"

namespace trelvik {

QFont WindowFont() {
  QFont Font("Sans Serif", 8);
  Font.setStyleHint(QFont::SansSerif);
  return Font;
}

QFont SerifFont() {
  QFont Font("Serif", 8);
  Font.setStyleHint(QFont::Serif);
  return Font;
}

}  // namespace trelvik
