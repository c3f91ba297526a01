#pragma once
// Judged records as the server keeps them: the exact bytes a judge posted with its signature,
// checked against that judge's registered key, stored once per job; and the "Verified"
// ranking made from them alone, apart from every self-reported record.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/Database.h"
#include "server/Judges.h"
#include "server/Ranking.h"

namespace trelvik {

class TStore;

// What became of a posted record. Stored and Duplicate (the same bytes again, a judge's retry)
// are success; the others say why nothing was stored.
enum class TRecordOutcome {
  Stored,
  Duplicate,
  BadSignature,
  Malformed,
  NotHolder,
  JudgedAlready,
  NoSuchJob
};
struct TRecordAnswer {
  TRecordOutcome Outcome = TRecordOutcome::Malformed;
  std::string Reason;
};

// Body is stored as received, with Signature (base64), when Signature is Judge's Ed25519
// signature of exactly Body, Body is a judged record of that job, submission and judge, and
// Judge holds the job's lease; the job is then judged (or refused, as the record says).
TRecordAnswer StoreJudgedRecord(TStore& Store, const TJudgeInfo& Judge, int64_t Job,
                                const std::string& Body, const std::string& Signature);

// A kernel that failed on a judge's machine.
struct TVerifiedFailure {
  std::string Kernel, PluginSha256, Judge, MachineId, Brand, Submitter, Reason;
  int64_t Submission = 0;
};

// Per class, the passed kernels ranked by the leaderboard's model (server/Ranking.h) on their
// hidden data's timings, each judge's machine a machine of the model: a row's Machines are
// the judged runs (Uploader the judge, RunId the submission). A plug-in is one kernel by its
// bytes' SHA-256 and name, however often it was submitted.
struct TVerifiedClass {
  std::string Target;
  std::vector<TBoardEntry> Ranked;
  std::vector<TVerifiedFailure> Failed;
};

std::vector<TVerifiedClass> VerifiedBoard(TDatabase& Db);

// The stored record of a job: its bytes, signature and judge.
struct TStoredJudgedRecord {
  std::string Record, Signature, Judge, PublicKey, Received;
};
std::optional<TStoredJudgedRecord> JudgedRecordOf(TDatabase& Db, int64_t Job);

}  // namespace trelvik
