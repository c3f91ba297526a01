#pragma once
// Command-line switches of the unattended runs.

#include <string>
#include <vector>

namespace trelvik {

// True when an argument is exactly "-" or "/" followed by Switch, the letter's case ignored.
bool FindCmdLineSwitch(const std::vector<std::string>& Arguments, char Switch);

}  // namespace trelvik
