#pragma once
// trelvik-measure diff OLD.jsonl NEW.jsonl: the table of the service's /diff for two local
// files, per kernel the old and new median, the change and the U test's verdict.

#include <ostream>
#include <string>
#include <vector>

namespace trelvik {

extern const char* const DiffHelp;

int RunDiff(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

}  // namespace trelvik
