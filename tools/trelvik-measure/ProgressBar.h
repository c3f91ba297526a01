#pragma once
// The measurements' progress, shown as a bar on standard error.

#include "Measurements.h"

namespace trelvik {

// A bar "<What> [####....] done/total" on standard error while it is a terminal; nothing
// otherwise, so that a log of the run stays clean.
TProgressStep ProgressBar(const char* What);

}  // namespace trelvik
