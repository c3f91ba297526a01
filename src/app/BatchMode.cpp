/*
 * Carries an unattended run from its switches to the process exit code. A signal leaves its number
 * in an atomic, which EndRunIfCancelRequested polls and turns into an exit. The message handler
 * reads the switches, deletes old logs when asked, then calls the button handlers directly and
 * exits with a code built from the startup state and the report's records.
 */
#include "app/BatchMode.h"

#include <algorithm>
#include <atomic>
#include <iostream>

#include "app/MainForm.h"
#include "results/ResultsFile.h"

namespace trelvik {
namespace {

std::atomic<int> CancelSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
// Read and written on the window's thread only.
std::string CancelledTextOfRun;

}  // namespace

int SignalExitCode(int Signal) {
  return 128 + Signal;
}

void PrintRunBlock(const std::vector<std::string>& Block) {
  for (const std::string& line : Block) std::cout << line << '\n';
  std::cout.flush();
}

// Relaxed order is enough because the number is the only thing handed over; a later signal
// replaces an earlier one.
void RequestCancel(int Signal) noexcept {
  CancelSignal.store(Signal, std::memory_order_relaxed);
}

int CancelRequested() noexcept {
  return CancelSignal.load(std::memory_order_relaxed);
}

void EndRunIfCancelRequested(TOSServices& OS) {
  const int Signal = CancelRequested();
  // Zero can stand for "no request" because signal numbers start at 1.
  if (Signal == 0) return;
  if (!CancelledText().empty()) std::cerr << CancelledText() << std::endl;
  OS.Exit(SignalExitCode(Signal));
}

void SetCancelledText(std::string Text) {
  CancelledTextOfRun = std::move(Text);
}

const std::string& CancelledText() {
  return CancelledTextOfRun;
}

void TMainForm::WMPOSTPROCESSING(unsigned /*Msg*/) {
  const std::vector<std::string> arguments = FPlatform.OS().Arguments();
  if (FindCmdLineSwitch(arguments, 'C')) {
    // The result of a deletion is ignored: a log that stays is simply appended to.
    // The results files beside the logs go with them.
    for (const std::string& Log : {FValidationFileName, FBenchmarkFileName}) {
      for (const std::string& File : {Log, ResultsFileNameFor(Log)})
        if (FPlatform.OS().FileExists(File)) FPlatform.OS().RemoveFile(File);
    }
  }
  const bool benchmark = FindCmdLineSwitch(arguments, 'B');
  // B wins when both switches are given; C alone deletes the files and returns without ending the
  // program.
  const bool validate = !benchmark && FindCmdLineSwitch(arguments, 'V');
  if (!benchmark && !validate) return;
  FPlatform.Window().ShowMainWindow();
  FPlatform.Window().EnableMainWindow(false);
  FPlatform.Window().ProcessMessages();
  FPlatform.Window().EnableMainWindow(true);
  // Set before the command starts, because a cancel can end the process inside it.
  SetCancelledText(benchmark ? "Benchmark cancelled" : "Validation cancelled");
  if (benchmark) {
    BenchmarkAllButtonClick(&BenchmarkAllButton);
  } else {
    ValidateAllButtonClick(&ValidateAllButton);
  }
  if (!StatusBar1.SummaryText.empty()) std::cerr << StatusBar1.SummaryText << std::endl;
  // Straight out: the close step (and with it the settings file) is skipped.
  const std::vector<TReportRecord>& Records = ReportRichEdit.Records();
  const bool KernelFailed = std::any_of(Records.begin(), Records.end(),
                                        [](const TReportRecord& R) { return R.Failed(); });
  // A failed startup hides a kernel failure: the code is then 1 even under --strict.
  FPlatform.OS().Exit(FStartupFailed                         ? EXITFAILED
                      : StrictRun(arguments) && KernelFailed ? EXITKERNELFAILED
                                                             : EXITDONE);
}

}  // namespace trelvik
