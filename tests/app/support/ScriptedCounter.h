#pragma once
// Scripted timing for the app tests. Before each timing a test's platform writes the ticks
// both runs of it take (or "fail", for a counter that cannot be read) into this file in its
// current directory; the app tests' runner reads it from its parent's current directory at
// start and times with a counter that gives those ticks, while really taking that long in
// nanoseconds, so that the program's check of the runner's time holds as for a real one.

#include <string>

namespace trelvik {

inline constexpr const char* SCRIPTEDCOUNTERFILE = "trelvik-scripted-counter.txt";

// Where the test process with id Process writes its script: on Linux the file in its current
// directory, which its runner reads through /proc; Windows shows no other process's current
// directory, so there the file lies beside the test programs under the test process's id.
std::string ScriptedCounterPath(unsigned long Process);
// The test process's own id.
unsigned long ScriptedCounterProcess();
// The id of the process that started this one (the runner's: the test process).
unsigned long ScriptedCounterParent();

}  // namespace trelvik
