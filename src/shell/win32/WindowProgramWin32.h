#pragma once
// trelvikw.exe, the window program of the Windows builds: the modules, the runners' listing,
// the main window over TMainForm and its message loop. /B and /V run in the window through the
// posted batch message, and end the program as the console program's runs do; a script or CI
// runs them with the console program, trelvik.exe, whose exit code and output a prompt waits for.

namespace trelvik {

int RunWindowProgramWin32();

}  // namespace trelvik
