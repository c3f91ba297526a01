#pragma once
// trelvik-server's command line: serve, token add/list/revoke, export.

#include <ostream>
#include <string>
#include <vector>

namespace trelvik {

int RunServerTool(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

}  // namespace trelvik
