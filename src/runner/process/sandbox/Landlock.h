#pragma once
// The runner's file system rules (Landlock), in place before any plug-in is opened: it may
// read the plug-ins it was given, the system library folders and the loader's cache, and
// nothing else; it may write, make or remove no file, bind or connect no TCP port, reach no
// abstract socket and signal no process outside its own domain.

#include <string>
#include <vector>

namespace trelvik::runner {

// Restricts the runner to reading Files and the system libraries. False (with Error set) when
// the system has no Landlock or refuses the rules; the runner then runs without them and says
// so. Abi is set to the Landlock version found (0: none).
bool ApplyLandlock(const std::vector<std::string>& Files, int& Abi, std::string& Error);

}  // namespace trelvik::runner
