#pragma once
// The batch run without a window (switch B or V): start-up, window creation and the one "All"
// command over the headless window and the console's dialogs. Nothing here needs a display or
// a toolkit, so the program runs it before any of the window's libraries is touched; the
// system's services come from the caller (TLinuxOSServices, or the Windows ones).

namespace trelvik {

class TOSServices;
struct TProgramState;

// Runs the batch run that OS.Arguments() asks for (IsBatchRun), as the window's batch run does:
// the unknown-argument warnings (and --strict's refusal), the modules and the runners' listing
// into State, window creation, /C, then Benchmark All or Validate All with its block on
// standard output and in the log; SIGINT and SIGTERM cancel at the next kernel, repaint or
// command. Every error goes to standard error. The run ends through OS.Exit with the exit code
// of BatchMode.h, which runs no destructor of the caller's frame: the caller gives OS an exit
// step that ends State's prepared runners (TKernelSession::DropPrepared). Returns the code
// where the run ends before its command (bad arguments, window creation failed); where OS.Exit
// returns (test services record the code), EXITDONE once the command has returned.
int RunConsoleProgram(TOSServices& OS, TProgramState& State);

}  // namespace trelvik
