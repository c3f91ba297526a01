#pragma once
// Marks a long command in the window's progress record for as long as it runs.

#include <string>

#include "app/Controls.h"

namespace trelvik {

// A nested command (the inner runs of Bench Test) leaves the outer one's record alone.
class TProgressScope {
 public:
  TProgressScope(TProgress& Progress, const std::string& Command, int Runs);
  ~TProgressScope();
  TProgressScope(const TProgressScope&) = delete;
  TProgressScope& operator=(const TProgressScope&) = delete;

 private:
  TProgress& FProgress;
  bool FOwner;
};

}  // namespace trelvik
