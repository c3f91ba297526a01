/*
 * Claims the progress record only if no command is active; the scope that claimed it resets it on
 * destruction, nested ones do nothing.
 */
#include "app/ProgressScope.h"

namespace trelvik {

TProgressScope::TProgressScope(TProgress& Progress, const std::string& Command, int Runs)
    : FProgress(Progress), FOwner(!Progress.Active) {
  if (!FOwner) return;
  FProgress = TProgress{};
  FProgress.Active = true;
  FProgress.Command = Command;
  FProgress.Runs = Runs;
  FProgress.Run = Runs > 0 ? 1 : 0;
}

TProgressScope::~TProgressScope() {
  if (FOwner) FProgress = TProgress{};
}

}  // namespace trelvik
