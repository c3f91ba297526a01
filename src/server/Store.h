#pragma once
// The service's records: tokens (only their hashes), run records keyed by the SHA-256 of their
// canonical form, the machines they came from and one row per kernel line for the rankings.
// Connections come from a small pool, so request threads never share one.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/Database.h"

namespace trelvik {

struct TTokenInfo {
  std::string Name;
  bool Trusted = false;
  std::string Created;
  std::string Revoked;  // empty while valid
};

// One line of an upload's answer.
struct TUploadLine {
  int Line = 0;
  std::string Status;  // "accepted", "duplicate" or "refused"
  std::string Reason;  // why it was refused
};

// The newest migration this program knows; a database that is newer is refused.
inline constexpr int SCHEMAVERSION = 1;

class TStore {
 public:
  // Opens the database at Where (a SQLite file or a postgresql:// URL) and applies the
  // migrations it lacks. Raises EDatabaseUnavailable when it cannot.
  explicit TStore(std::string Where, TDatabaseOptions Options = {});
  ~TStore();

  // A new token for Name (refused when the name is taken); only its hash is kept.
  std::string AddToken(const std::string& Name, bool Trusted);
  std::vector<TTokenInfo> ListTokens();
  bool RevokeToken(const std::string& Name);  // false: no such token
  // The valid token whose hash matches, or nothing.
  std::optional<TTokenInfo> CheckToken(const std::string& Token);

  // Reads each non-empty line of Body with the strict reader and stores the new ones in one
  // transaction, so an acknowledged line is committed and nothing else is. Raises
  // EDatabaseUnavailable when the transaction cannot commit.
  std::vector<TUploadLine> StoreRuns(const std::string& Body, const TTokenInfo& Uploader);

  // Every stored record as it was stored, one per line, in the order they came.
  void Export(const std::function<void(const std::string&)>& Line);

  // A connection of the pool for one piece of work; it goes back when the lease ends.
  class TLease {
   public:
    TLease(TStore& Store, std::unique_ptr<TDatabase> Db) : FStore(Store), FDb(std::move(Db)) {}
    TLease(const TLease&) = delete;
    ~TLease();
    TDatabase& operator*() { return *FDb; }
    TDatabase* operator->() { return FDb.get(); }
    // A connection that failed goes nowhere: the next lease opens a fresh one.
    void Discard() { FDb.reset(); }

   private:
    TStore& FStore;
    std::unique_ptr<TDatabase> FDb;
  };
  TLease Lease();

 private:
  void Migrate(TDatabase& Db);

  std::string FWhere;
  TDatabaseOptions FOptions;
  std::mutex FMutex;
  std::vector<std::unique_ptr<TDatabase>> FIdle;
  // SQLite takes one writer at a time and lets the others poll with growing sleeps; writers of
  // this process queue here instead, which keeps the slowest upload's wait short.
  std::mutex FSqliteWriter;
};

// A new random token: "trv_" and 64 hexadecimal digits from the system's random source.
std::string NewToken();
// The machine a record names: the hash of its CPU signature, brand, core count and the hash of
// its host name, 16 hexadecimal digits.
std::string MachineId(uint32_t Signature, const std::string& Brand, int Cores,
                      const std::string& HostName);

}  // namespace trelvik
