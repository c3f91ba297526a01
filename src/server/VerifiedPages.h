#pragma once
// The pages and JSON of judging: the "Verified" section of the leaderboard, the /submissions
// page, and the JSON answers of submissions, leases and judged records.

#include <string>
#include <vector>

#include "server/JudgedRecords.h"
#include "server/Judges.h"
#include "server/Submissions.h"

namespace trelvik {

// The leaderboard's section of judged results (heading "Verified"), rows by class.
std::string VerifiedSection(const std::vector<TVerifiedClass>& Board);
std::string SubmissionsPage(const std::vector<TSubmissionView>& Submissions);

std::string VerifiedJson(const std::vector<TVerifiedClass>& Board);
std::string SubmissionJson(const TSubmissionView& Submission);
std::string SubmissionsJson(const std::vector<TSubmissionView>& Submissions);
std::string LeaseJson(const TLeasedJob& Job, const std::string& Judge, int LeaseSeconds);
std::string StoredRecordJson(const TStoredJudgedRecord& Record);

}  // namespace trelvik
