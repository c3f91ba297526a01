#pragma once
// The unattended runs (their switches are read in CommandLine.h): the program's exit codes, the
// run block on standard output, and the request to end a run that a signal makes.

#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/OSServices.h"

namespace trelvik {

// Exit codes, the same for every batch run.
inline constexpr int EXITDONE = 0;       // the run did its work, whatever the verdicts
inline constexpr int EXITFAILED = 1;     // it could not do its work or could not keep a result
inline constexpr int EXITNODISPLAY = 2;  // no batch switch and no display to show the window on
// An argument that looks like a switch but is none, under --strict: nothing runs.
inline constexpr int EXITBADARGUMENT = 2;
// With --strict: the run did its work and a kernel failed validation or benchmark. A signal's
// code, then 2, then 1 come first.
inline constexpr int EXITKERNELFAILED = 3;
// 128 + Signal, as a shell reports a process that the signal ended: 130 SIGINT, 143 SIGTERM.
int SignalExitCode(int Signal);

// Writes the run block (two header lines, the report, the empty line) to standard output, as a
// batch run shows it before it appends the block to its log.
void PrintRunBlock(const std::vector<std::string>& Block);

// Asks the program to end its run; called from the SIGINT and SIGTERM handlers, so it only
// stores the signal (a lock-free atomic). The window's platform checks it between kernels and
// between commands, and a kernel runner can check it inside a job.
void RequestCancel(int Signal) noexcept;
// The signal that asked the run to end, 0 when none did.
int CancelRequested() noexcept;

// Ends the program through OS.Exit with SignalExitCode when SIGINT or SIGTERM asked the run to
// end, after CancelledText on standard error; does nothing otherwise. The front ends call it
// between commands and at every repaint, so a run ends after its current kernel at the latest.
void EndRunIfCancelRequested(TOSServices& OS);

// What a batch run says on standard error when a signal ends it ("Benchmark cancelled"): set
// by the batch run before it starts its command, empty otherwise. A signal is the user's
// cancel, never a kernel's failure.
void SetCancelledText(std::string Text);
const std::string& CancelledText();

}  // namespace trelvik
