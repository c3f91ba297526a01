// trelvik.exe, the console program of the Windows builds: the batch runs (/B, /V) from a command
// prompt, a script or CI, with the exit codes of BatchMode.h. Windows fixes a program's console
// or window by its file, so the window is another program of the same commands, trelvikw.exe:
// without /B or /V there is nothing for this one to do.

#include <iostream>

#include "app/BatchMode.h"
#include "app/CommandLine.h"
#include "app/ConsoleProgram.h"
#include "app/ProgramState.h"
#include "app/WindowsOSServices.h"
#include "sysinfo/MachineDescription.h"

int main() {
  using namespace trelvik;
  // The system's UTF-16 command line, so a path outside the ANSI code page arrives whole.
  const TProgramArguments Given = ReadProgramArguments(WindowsCommandLineArguments());
  if (Given.Help) {
    std::cout << USAGE;
    return EXITDONE;
  }
  if (Given.Version) {
    std::cout << VersionLine("trelvik") << '\n';
    return EXITDONE;
  }
  if (!Given.Screenshot.empty())
    std::cerr << "trelvik: --screenshot is a picture of the window, which this console program "
                 "has none of; ignored (the window is trelvikw.exe)\n";
  if (!IsBatchRun(Given.Arguments)) {
    if (!ReportArgumentProblems(Given.Arguments)) return EXITBADARGUMENT;
    std::cerr << "trelvik: this console program runs /B (Benchmark All) or /V (Validate All) "
                 "and nothing else; the window is trelvikw.exe.\n";
    return EXITNODISPLAY;
  }
  TProgramState State;
  TWindowsOSServices OS(Given.Arguments);
  // The run ends through exit(), which runs no destructor of this frame: the runners started
  // early for the next kernels are ended first, so none outlives the program.
  OS.SetExitHandler([&State](int) { State.Session.DropPrepared(); });
  return RunConsoleProgram(OS, State);
}
