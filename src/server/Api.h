#pragma once
// The JSON under /api/v1/...: the same data as the pages.

#include <string>
#include <vector>

#include "results/RunDiff.h"
#include "server/Queries.h"
#include "server/Ranking.h"
#include "server/Store.h"

namespace trelvik {

std::string LeaderboardJson(const std::vector<TBoardClass>& Board);
std::string KernelJson(const TKernelView& Kernel);
std::string MachineJson(const TMachineView& Machine, const std::vector<TRunView>& Runs,
                        const TMachineBoard& Board);
// Where a stored record is served as it was stored.
std::string RunRecordPath(int64_t Id);
std::string DiffJson(int64_t A, int64_t B, const std::vector<TKernelChange>& Changes);
std::string UploadAnswerJson(const std::vector<TUploadLine>& Lines);
std::string ErrorJson(const std::string& Message);

}  // namespace trelvik
