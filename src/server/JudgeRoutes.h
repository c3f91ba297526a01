#pragma once
// The HTTP routes of submissions and judges, added to the service's server:
//   POST /api/v1/submissions           a plug-in file, under any valid token
//   GET  /api/v1/submissions[?id=N]    the token's own submissions with their verdicts
//   GET  /submissions                  every submission's state
//   GET  /api/v1/verified              the judged ranking
//   GET  /api/v1/judged/N              job N's record as posted, its signature and judge key
//   POST /api/v1/judge/lease           the next job, to a judge (signed request)
//   GET  /api/v1/judge/jobs/N/plugin   the job's file, to its lease holder
//   POST /api/v1/judge/jobs/N/renew    the lease renewed
//   POST /api/v1/judge/jobs/N/record   the judged record, signed over its exact bytes

#include <cstddef>
#include <cstdint>
#include <functional>

namespace httplib {
class Server;
}

namespace trelvik {

class TStore;

struct TJudgingConfig {
  int LeaseSeconds = 60;
  size_t MaxSubmissionBytes = 4u << 20;
  // The server's clock in Unix seconds; empty: the system's.
  std::function<int64_t()> Now;
};

void AddJudgeRoutes(httplib::Server& Server, TStore& Store, const TJudgingConfig& Config);

// The headers of a judge's signed request.
inline constexpr const char* JUDGEKEYHEADER = "X-Trelvik-Judge-Key";
inline constexpr const char* JUDGETIMEHEADER = "X-Trelvik-Time";
inline constexpr const char* JUDGESIGNATUREHEADER = "X-Trelvik-Signature";
inline constexpr const char* RECORDSIGNATUREHEADER = "X-Trelvik-Record-Signature";
inline constexpr const char* FILENAMEHEADER = "X-Trelvik-File-Name";

}  // namespace trelvik
