#pragma once
// The pictures of the tool buttons and the program's icon, drawn here so that the program
// carries no image files. Each tool-button picture has two states: normal and disabled.

#include <QIcon>
#include <QPixmap>

namespace trelvik {

QIcon SaveButtonPicture();
QIcon PrintButtonPicture();
QIcon AboutButtonPicture();

// The program's icon: an 8x8 block of one cosine basis pattern under a check mark, at any size.
QPixmap ProgramIconPixmap(int Size);
QIcon ProgramIcon();

}  // namespace trelvik
