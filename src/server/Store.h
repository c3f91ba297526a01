#pragma once
// The service's records: tokens (only their hashes), run records keyed by the SHA-256 of their
// canonical form and their uploader, the uploaders' machines and one row per kernel line for
// the rankings (server/RecordRows.h).
// Connections come from a small pool, so request threads never share one.

#include <condition_variable>
#include <deque>
#include <exception>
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
inline constexpr int SCHEMAVERSION = 3;

struct TPurged {
  bool Found = false;  // false: no token of that name
  int64_t Records = 0;
};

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
  // Revokes the token (when it is not yet) and removes every record it uploaded, with its rows
  // and machines, in one transaction.
  TPurged PurgeToken(const std::string& Name);
  // The valid token whose hash matches, or nothing.
  std::optional<TTokenInfo> CheckToken(const std::string& Token);

  // Reads each non-empty line of Body with the strict reader and stores the new ones, so an
  // acknowledged line is committed and nothing else is. Requests that arrive together are
  // committed in one transaction, each in a savepoint of its own; when that transaction fails,
  // each is tried again alone. A transaction lost to a deadlock is tried again. Raises
  // EDatabaseUnavailable when the records cannot be committed.
  std::vector<TUploadLine> StoreRuns(const std::string& Body, const TTokenInfo& Uploader);

  // Every stored record as it was stored, one per line, in the order they came.
  void Export(const std::function<void(const std::string&)>& Line);

  // A connection of the pool for one piece of work. It goes back when the lease ends, unless
  // an exception ends the lease or the connection is not fit for more: then it is closed, and
  // when it lost its server, so are the pool's idle ones.
  class TLease {
   public:
    TLease(TStore& Store, std::unique_ptr<TDatabase> Db, bool Pooled)
        : FStore(Store), FDb(std::move(Db)), FPooled(Pooled) {}
    TLease(const TLease&) = delete;
    ~TLease();
    TDatabase& operator*() { return *FDb; }
    TDatabase* operator->() { return FDb.get(); }
    // Came from the pool rather than opened for this lease.
    bool Pooled() const { return FPooled; }

   private:
    TStore& FStore;
    std::unique_ptr<TDatabase> FDb;
    bool FPooled;
    int FExceptions = std::uncaught_exceptions();
  };
  TLease Lease();

  // Work on a leased connection; when a pooled connection turns out to have lost its server
  // (the database restarted), the work is done once more on a fresh one.
  template <class F>
  auto WithDatabase(F&& Work) -> decltype(Work(std::declval<TDatabase&>())) {
    for (int Attempt = 0;; ++Attempt) {
      TLease Db = Lease();
      try {
        return Work(*Db);
      } catch (const EDatabaseUnavailable&) {
        if (Attempt > 0 || !Db.Pooled() || !Db->ConnectionLost()) throw;
      }
    }
  }

 private:
  struct TWrite;
  void Migrate(TDatabase& Db);
  void Write(TWrite& W);
  void CommitGroup(const std::vector<TWrite*>& Group);
  void CommitRetrying(const std::vector<TWrite*>& Group);
  void CommitOnce(const std::vector<TWrite*>& Group);
  void DropIdle();

  std::string FWhere;
  TDatabaseOptions FOptions;
  std::mutex FMutex;
  std::vector<std::unique_ptr<TDatabase>> FIdle;
  // The uploads waiting to be committed; one thread at a time commits all that wait.
  std::mutex FWriteMutex;
  std::condition_variable FWritten;
  std::deque<TWrite*> FPending;
  bool FCommitting = false;
};

// A new random token: "trv_" and 64 hexadecimal digits from the system's random source.
std::string NewToken();
}  // namespace trelvik
