#pragma once
// The organiser's judges and their queue. A judge is a name and an Ed25519 public key; its
// program signs every request (JudgeRequestMessage) and every record it posts. A job is a
// submission: a judge takes it through a lease (holder and expiry, claimed in one conditional
// update, never a transaction that spans the job), renews the lease while it works, and a lease
// that is not renewed in time puts the job back in the queue for the next judge. A job taken
// MAXJOBATTEMPTS times without a record is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/Database.h"

namespace trelvik {

class TStore;

inline constexpr int MAXJOBATTEMPTS = 3;
// How far a signed request's time may be from the server's clock, in seconds.
inline constexpr int64_t JUDGEREQUESTSKEWSECONDS = 300;

struct TJudgeInfo {
  std::string Name;
  std::string PublicKey;  // base64 of the 32 raw bytes
  std::string Created, Revoked;
};

// Raises EConvertError for a bad name or a key that is not 32 bytes of base64, Exception for a
// name or key registered already.
void AddJudge(TStore& Store, const std::string& Name, const std::string& PublicKey);
std::vector<TJudgeInfo> ListJudges(TStore& Store);
bool RevokeJudge(TStore& Store, const std::string& Name);  // false: no such judge
std::optional<TJudgeInfo> JudgeByKey(TDatabase& Db, const std::string& PublicKey);

// What a judge signs for one request: method, path, its time (Unix seconds) and the SHA-256 of
// the body, under a prefix no record begins with.
std::string JudgeRequestMessage(const std::string& Method, const std::string& Path, int64_t Time,
                                const std::string& Body);

struct TLeasedJob {
  int64_t Job = 0;
  std::string Sha256, FileName;
  int64_t Expires = 0;  // Unix seconds
};

// The oldest job that is queued or whose lease has expired, now leased to Judge for
// LeaseSeconds; nothing when there is none. Now: the server's clock, in Unix seconds.
std::optional<TLeasedJob> ClaimJob(TStore& Store, const std::string& Judge, int LeaseSeconds,
                                   int64_t Now);
// False when Judge no longer holds the job's lease (another took it, or it was judged).
bool RenewLease(TStore& Store, int64_t Job, const std::string& Judge, int LeaseSeconds,
                int64_t Now);
// The plug-in's bytes, to the holder of the job's lease only.
std::optional<std::string> JobPlugin(TStore& Store, int64_t Job, const std::string& Judge);

}  // namespace trelvik
