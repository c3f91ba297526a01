#pragma once
// Submissions: plug-in files sent by contestants (any token), checked for size and for being a
// shared object of this machine's architecture, kept by the SHA-256 of their bytes and judged
// later by the organiser's judges. The server runs nothing of them. Each submission is one job
// of the judges' queue (Judges.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/JudgedRecord.h"
#include "server/Database.h"

namespace trelvik {

class TStore;

// The largest plug-in file taken, by default.
inline constexpr size_t MAXSUBMISSIONBYTES = 4u << 20;
// Submissions of one submitter waiting for a judge (queued or judging) at most: one token
// cannot fill the judges' queue or the database.
inline constexpr int MAXWAITINGSUBMISSIONS = 10;

// Why Bytes is not an ELF shared object for this architecture; empty when it is one.
std::string ElfProblem(std::string_view Bytes);

// A submission's state: "queued", "judging", "judged" or "refused".
struct TSubmissionView {
  int64_t Id = 0;
  std::string Sha256, Submitter, FileName, Received, State, Reason;
  std::string Judge;  // who judged it (or holds its lease)
  int Attempts = 0;   // leases taken on it
  std::vector<TJudgedVerdict> Verdicts;
};

// Stores the submission of Submitter (its bytes once per SHA-256, even when sent again); a file
// that is too large or not a shared object is stored as refused, with the reason, and no bytes.
// With MAXWAITINGSUBMISSIONS of theirs waiting, nothing is stored: the answer is refused, Id 0.
TSubmissionView AddSubmission(TStore& Store, const std::string& Submitter,
                              const std::string& FileName, const std::string& Bytes,
                              size_t MaxBytes = MAXSUBMISSIONBYTES);

// The submissions, newest first: all of them (Submitter empty) or one submitter's; Id picks one.
std::vector<TSubmissionView> ListSubmissions(TDatabase& Db, const std::string& Submitter,
                                             std::optional<int64_t> Id = std::nullopt);

}  // namespace trelvik
