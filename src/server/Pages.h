#pragma once
// The service's pages: HTML made on the server, no script, the report's Content-Security-Policy
// (nothing fetched, nothing run), every text from a record escaped for HTML.

#include <string>
#include <vector>

#include "results/RunDiff.h"
#include "server/BoardCache.h"
#include "server/Queries.h"
#include "server/Ranking.h"

namespace trelvik {

std::string LeaderboardPage(const std::vector<TBoardClass>& Board,
                            const std::vector<TMachineView>& Machines);
// One page of the board, with each list's place in the whole, the links to the pages before
// and after, and the untrusted rows left out.
// VerifiedHtml: the judged results' section, shown above the self-reported ones.
std::string LeaderboardPage(const TBoardPage& Page, const std::string& VerifiedHtml = "");
std::string KernelPage(const TKernelView& Kernel);
std::string MachinePage(const TMachineView& Machine, const std::vector<TRunView>& Runs,
                        const TMachineBoard& Board);
// The two runs' kernels compared, with the machine each run came from.
std::string DiffPage(int64_t A, int64_t B, const std::vector<TKernelChange>& Changes,
                     const TMachineView& MachineA, const TMachineView& MachineB);
// A whole page: Body under the title, with the pages' style and policy.
std::string HtmlPage(const std::string& Title, const std::string& Body);
std::string MessagePage(const std::string& Title, const std::string& Text);

// Text as one path segment or query value of a URL: everything but letters, digits and
// "-._~" percent-encoded.
std::string UrlEncode(const std::string& Text);

}  // namespace trelvik
