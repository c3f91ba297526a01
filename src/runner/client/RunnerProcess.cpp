/*
 * Turns a runner's raw output into whole, printable lines, carrying an unfinished line in FPartial
 * from one call to the next.
 */
#include "runner/client/RunnerProcess.h"

namespace trelvik {

void TRunnerProcess::TakeOutput(const char* Bytes, size_t Size) {
  for (size_t i = 0; i < Size; ++i) {
    if (FOutputCut) return;
    // Newlines count too; the byte that passes the limit, number 16385, is dropped with the rest.
    if (++FOutputTaken > RunnerOutputLimit) {
      if (!FPartial.empty()) ShowLine(FPartial);
      FPartial.clear();
      ShowLine("... (output cut)");
      FOutputCut = true;
      return;
    }
    const char c = Bytes[i];
    if (c == '\n') {
      ShowLine(FPartial);
      FPartial.clear();
    } else {
      // Printable text only: the runner's bytes cannot steer the user's terminal.
      FPartial += c >= 0x20 && c < 0x7F ? c : '?';
    }
  }
}

void TRunnerProcess::FinishOutput() {
  Drain();
  if (!FPartial.empty()) ShowLine(FPartial);
  FPartial.clear();
}

}  // namespace trelvik
