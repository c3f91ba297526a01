#pragma once
// trelvik-measure submit and status: a plug-in file sent to a trelvik-server for its judges,
// and the state and verdicts of one's own submissions. The token is taken as for upload.

#include <ostream>
#include <string>
#include <vector>

namespace trelvik {

extern const char* const SubmitHelp;
extern const char* const StatusHelp;

int RunSubmit(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);
int RunStatus(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

}  // namespace trelvik
