// trelvikw.exe: the Windows window program (a GUI-subsystem program, so a double-click opens
// no console window).

#include "shell/win32/WindowProgramWin32.h"

int main() {
  return trelvik::RunWindowProgramWin32();
}
