#pragma once
// Scripted timing for the app tests. Before each timing a test's platform writes the ticks
// both runs of it take (or "fail", for a counter that cannot be read) into this file in its
// current directory; the app tests' runner reads it from its parent's current directory at
// start and times with a counter that gives those ticks, while really taking that long in
// nanoseconds, so that the program's check of the runner's time holds as for a real one.

namespace trelvik {

inline constexpr const char* SCRIPTEDCOUNTERFILE = "trelvik-scripted-counter.txt";

}  // namespace trelvik
