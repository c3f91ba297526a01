/*
 * Registers judges, looks them up by key and leases submissions to them, with all state in the
 * judges, submissions and submission_files tables. JudgeByKey turns a public key into a judge;
 * ClaimJob then gives a job to a judge's name, RenewLease moves its expiry, and JobPlugin hands
 * out the file while the lease stands. The conditions sit in the WHERE clauses, and the rows that
 * RETURNING gives back tell whether a statement changed anything.
 */
#include "server/Judges.h"

#include "base/Ed25519.h"
#include "base/Exceptions.h"
#include "base/Sha256.h"
#include "results/ResultsFile.h"
#include "server/Store.h"

namespace trelvik {

void AddJudge(TStore& Store, const std::string& Name, const std::string& PublicKey) {
  // The empty name needs its own test: find_first_not_of finds nothing wrong in it.
  if (Name.empty() || Name.size() > 64 ||
      Name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") !=
          std::string::npos)
    throw EConvertError("a judge's name is 1 to 64 letters, digits, '.', '_' or '-'");
  std::string Raw;
  // The length is checked after decoding, because valid base64 can hold any number of bytes.
  if (!Base64Decode(PublicKey, Raw) || Raw.size() != ED25519KEYBYTES)
    throw EConvertError(
        "--public-key: not an Ed25519 public key (44 characters of base64, as "
        "trelvik-judge key new prints it)");
  TStore::TLease Db = Store.Lease();
  // Revoked judges count too, so a revoked key cannot come back under a new name. The insert below
  // handles only a clash of names.
  if (!Db->Query("SELECT name FROM judges WHERE public_key = ?", {PublicKey}).empty())
    throw Exception("a judge with that key is registered already");
  const std::vector<TDbRow> Added = Db->Query(
      "INSERT INTO judges (name, public_key, created) VALUES (?, ?, ?)"
      " ON CONFLICT (name) DO NOTHING RETURNING name",
      {Name, PublicKey, CurrentTimeIso8601()});
  // DO NOTHING returns no row, which is how a taken name shows.
  if (Added.empty()) throw Exception("a judge named " + Name + " exists already");
}

std::vector<TJudgeInfo> ListJudges(TStore& Store) {
  TStore::TLease Db = Store.Lease();
  std::vector<TJudgeInfo> Out;
  for (const TDbRow& R :
       Db->Query("SELECT name, public_key, created, revoked FROM judges ORDER BY name"))
    Out.push_back({R[0].value(), R[1].value(), R[2].value(), R[3].value_or("")});
  return Out;
}

bool RevokeJudge(TStore& Store, const std::string& Name) {
  TStore::TLease Db = Store.Lease();
  // Matching only unrevoked rows keeps the first revocation's time; revoking the same judge again
  // gives false.
  return !Db->Query(
                "UPDATE judges SET revoked = ? WHERE name = ? AND revoked IS NULL RETURNING name",
                {CurrentTimeIso8601(), Name})
              .empty();
}

std::optional<TJudgeInfo> JudgeByKey(TDatabase& Db, const std::string& PublicKey) {
  const std::vector<TDbRow> R = Db.Query(
      "SELECT name, public_key, created FROM judges WHERE public_key = ? AND revoked IS NULL",
      {PublicKey});
  if (R.empty()) return std::nullopt;
  return TJudgeInfo{R[0][0].value(), R[0][1].value(), R[0][2].value(), ""};
}

std::string JudgeRequestMessage(const std::string& Method, const std::string& Path, int64_t Time,
                                const std::string& Body) {
  return "trelvik judge request\n" + Method + "\n" + Path + "\n" + std::to_string(Time) + "\n" +
         Sha256Hex(Body);
}

// Jobs out of attempts are refused first, so the search below cannot pick them. With
// MAXJOBATTEMPTS at 3, a job goes on its third claim to attempts = 3, and is refused at the first
// ClaimJob after that lease expires.
std::optional<TLeasedJob> ClaimJob(TStore& Store, const std::string& Judge, int LeaseSeconds,
                                   int64_t Now) {
  TStore::TLease Db = Store.Lease();
  // A job whose judges all went silent is not handed out for ever.
  Db->Execute(
      "UPDATE submissions SET state = 'refused', holder = NULL, lease_expires = NULL,"
      " reason = ? WHERE state = 'judging' AND lease_expires < ? AND attempts >= ?",
      {"no judge finished it in " + std::to_string(MAXJOBATTEMPTS) + " leases", Now,
       static_cast<int64_t>(MAXJOBATTEMPTS)});
  // Each statement commits alone; the update only takes a row that is still free, so two
  // judges (or two servers) racing for one job leave it with exactly one of them.
  for (int Try = 0; Try < 8; ++Try) {
    // The comparison is strict: a lease that expires at 1000 is still held when Now is 1000 and
    // free at 1001.
    const std::vector<TDbRow> Free = Db->Query(
        "SELECT id FROM submissions WHERE state = 'queued'"
        " OR (state = 'judging' AND lease_expires < ?) ORDER BY id LIMIT 1",
        {Now});
    if (Free.empty()) return std::nullopt;
    const int64_t Id = std::stoll(Free[0][0].value());
    // The condition of the SELECT is repeated here because another judge may take the row in
    // between. Then no row comes back and the loop looks for the next free job.
    const std::vector<TDbRow> Taken = Db->Query(
        "UPDATE submissions SET state = 'judging', holder = ?, lease_expires = ?,"
        " attempts = attempts + 1 WHERE id = ?"
        " AND (state = 'queued' OR (state = 'judging' AND lease_expires < ?))"
        " RETURNING sha256, file_name, lease_expires",
        {Judge, Now + LeaseSeconds, Id, Now});
    if (!Taken.empty())
      return TLeasedJob{Id, Taken[0][0].value(), Taken[0][1].value(),
                        std::stoll(Taken[0][2].value())};
  }
  // Eight lost races in a row look to the caller like an empty queue.
  return std::nullopt;
}

bool RenewLease(TStore& Store, int64_t Job, const std::string& Judge, int LeaseSeconds,
                int64_t Now) {
  TStore::TLease Db = Store.Lease();
  // Expiry is not tested: a late judge keeps its job as long as nobody else has claimed it and it
  // has not been refused.
  return !Db->Query(
                "UPDATE submissions SET lease_expires = ? WHERE id = ? AND holder = ?"
                " AND state = 'judging' RETURNING id",
                {Now + LeaseSeconds, Job, Judge})
              .empty();
}

std::optional<std::string> JobPlugin(TStore& Store, int64_t Job, const std::string& Judge) {
  TStore::TLease Db = Store.Lease();
  const std::vector<TDbRow> R = Db->Query(
      "SELECT f.bytes FROM submissions s JOIN submission_files f ON f.sha256 = s.sha256"
      " WHERE s.id = ? AND s.holder = ? AND s.state = 'judging'",
      {Job, Judge});
  std::string Bytes;
  if (R.empty() || !Base64Decode(R[0][0].value(), Bytes)) return std::nullopt;
  return Bytes;
}

}  // namespace trelvik
