#include "server/Store.h"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "base/Sha256.h"
#include "results/ResultsFile.h"
#include "server/Migrations.h"
#include "server/RecordRows.h"

namespace trelvik {
namespace {

// A pooled connection of each request thread at most; more wait for one to come back.
constexpr size_t MaxIdleConnections = 16;

// A record dated more than a day after it arrived is dated by no clock that ran it; its time
// would otherwise sort it after every honest record.
void RefuseFutureTime(const TRunResult& Run, const std::string& Received) {
  const auto Parse = [](const std::string& T) {
    using namespace std::chrono;
    const year_month_day Day{year{std::stoi(T.substr(0, 4))},
                             month{static_cast<unsigned>(std::stoi(T.substr(5, 2)))},
                             day{static_cast<unsigned>(std::stoi(T.substr(8, 2)))}};
    return sys_days(Day) + hours(std::stoi(T.substr(11, 2))) + minutes(std::stoi(T.substr(14, 2))) +
           seconds(std::stoi(T.substr(17, 2)));
  };
  if (Parse(Run.Time) > Parse(Received) + std::chrono::hours(24))
    throw Exception("Results: field \"run.time\" is " + Run.Time + ", later than its upload at " +
                    Received);
}

}  // namespace

TStore::TStore(std::string Where, TDatabaseOptions Options)
    : FWhere(std::move(Where)), FOptions(Options) {
  TLease Db = Lease();
  Migrate(*Db);
}

TStore::~TStore() = default;

TStore::TLease::~TLease() {
  if (!FDb) return;
  if (std::uncaught_exceptions() > FExceptions || !FDb->Usable()) {
    if (FDb->ConnectionLost()) FStore.DropIdle();
    return;
  }
  const std::lock_guard<std::mutex> Lock(FStore.FMutex);
  if (FStore.FIdle.size() < MaxIdleConnections) FStore.FIdle.push_back(std::move(FDb));
}

TStore::TLease TStore::Lease() {
  {
    const std::lock_guard<std::mutex> Lock(FMutex);
    if (!FIdle.empty()) {
      std::unique_ptr<TDatabase> Db = std::move(FIdle.back());
      FIdle.pop_back();
      return TLease(*this, std::move(Db), true);
    }
  }
  return TLease(*this, OpenDatabase(FWhere, FOptions), false);
}

void TStore::DropIdle() {
  std::vector<std::unique_ptr<TDatabase>> Old;
  const std::lock_guard<std::mutex> Lock(FMutex);
  Old.swap(FIdle);
}

void TStore::Migrate(TDatabase& Db) {
  Db.BeginWrite();
  try {
    // Under the lock: two servers starting together would both create the table otherwise.
    Db.SerializeMigrations();
    Db.Execute(
        "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY,"
        " applied TEXT NOT NULL)");
    int Have = 0;
    for (const TDbRow& R : Db.Query("SELECT version FROM schema_migrations"))
      Have = std::max(Have, std::stoi(R.at(0).value()));
    if (Have > SCHEMAVERSION)
      throw Exception("the database's schema version " + std::to_string(Have) +
                      " is newer than this program's " + std::to_string(SCHEMAVERSION));
    for (const TMigration& M : Migrations()) {
      if (M.Version <= Have) continue;
      for (const std::string& Statement : M.Statements(Db)) Db.Execute(Statement);
      if (M.Then) M.Then(Db);
      Db.Execute("INSERT INTO schema_migrations (version, applied) VALUES (?, ?)",
                 {static_cast<int64_t>(M.Version), CurrentTimeIso8601()});
    }
    Db.Commit();
  } catch (...) {
    Db.Rollback();
    throw;
  }
}

std::string NewToken() {
  unsigned char Bytes[32];
  if (RAND_bytes(Bytes, sizeof Bytes) != 1) throw Exception("no random bytes for a token");
  static const char Digits[] = "0123456789abcdef";
  std::string Token = "trv_";
  for (const unsigned char B : Bytes) {
    Token += Digits[B >> 4];
    Token += Digits[B & 15];
  }
  return Token;
}

std::string TStore::AddToken(const std::string& Name, bool Trusted) {
  if (Name.empty() || Name.size() > 64 ||
      Name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") !=
          std::string::npos)
    throw EConvertError("a token's name is 1 to 64 letters, digits, '.', '_' or '-'");
  const std::string Token = NewToken();
  TLease Db = Lease();
  const std::vector<TDbRow> Added = Db->Query(
      "INSERT INTO tokens (name, hash, trusted, created) VALUES (?, ?, ?, ?)"
      " ON CONFLICT (name) DO NOTHING RETURNING name",
      {Name, Sha256Hex(Token), static_cast<int64_t>(Trusted), CurrentTimeIso8601()});
  if (Added.empty()) throw Exception("a token named " + Name + " exists already");
  return Token;
}

std::vector<TTokenInfo> TStore::ListTokens() {
  TLease Db = Lease();
  std::vector<TTokenInfo> Tokens;
  for (const TDbRow& R :
       Db->Query("SELECT name, trusted, created, revoked FROM tokens ORDER BY name"))
    Tokens.push_back({R[0].value(), R[1].value() == "1", R[2].value(), R[3].value_or("")});
  return Tokens;
}

bool TStore::RevokeToken(const std::string& Name) {
  TLease Db = Lease();
  return !Db->Query(
                "UPDATE tokens SET revoked = ? WHERE name = ? AND revoked IS NULL"
                " RETURNING name",
                {CurrentTimeIso8601(), Name})
              .empty();
}

TPurged TStore::PurgeToken(const std::string& Name) {
  TLease Db = Lease();
  Db->BeginWrite();
  try {
    if (Db->Query("SELECT name FROM tokens WHERE name = ?", {Name}).empty()) {
      Db->Rollback();
      return {false, 0};
    }
    Db->Execute("UPDATE tokens SET revoked = ? WHERE name = ? AND revoked IS NULL",
                {CurrentTimeIso8601(), Name});
    const int64_t Runs =
        std::stoll(Db->Query("SELECT COUNT(*) FROM runs WHERE uploader = ?", {Name})[0][0].value());
    Db->Execute(
        "DELETE FROM kernel_results WHERE run_id IN (SELECT id FROM runs WHERE uploader = ?)",
        {Name});
    Db->Execute("DELETE FROM runs WHERE uploader = ?", {Name});
    Db->Execute("DELETE FROM machines WHERE uploader = ?", {Name});
    Db->Commit();
    return {true, Runs};
  } catch (...) {
    Db->Rollback();
    throw;
  }
}

std::optional<TTokenInfo> TStore::CheckToken(const std::string& Token) {
  return WithDatabase([&](TDatabase& Db) -> std::optional<TTokenInfo> {
    const std::vector<TDbRow> Rows =
        Db.Query("SELECT name, trusted, created FROM tokens WHERE hash = ? AND revoked IS NULL",
                 {Sha256Hex(Token)});
    if (Rows.empty()) return std::nullopt;
    return TTokenInfo{Rows[0][0].value(), Rows[0][1].value() == "1", Rows[0][2].value(), ""};
  });
}

// One request's records on their way to the database.
struct TStore::TWrite {
  std::vector<const TRunResult*> Runs;      // in the order of their lines
  std::vector<const TRunResult*> Machines;  // one record of each machine, by machine id
  const TTokenInfo& Uploader;
  std::string Received;
  std::vector<bool> Stored;  // per run: false for a duplicate
  std::exception_ptr Error;
  bool Done = false;
};

std::vector<TUploadLine> TStore::StoreRuns(const std::string& Body, const TTokenInfo& Uploader) {
  std::vector<TUploadLine> Answer;
  std::vector<std::pair<size_t, TRunResult>> Runs;  // index into Answer, record
  const std::string Received = CurrentTimeIso8601();
  ForEachRecordLine(Body, [&](int LineNo, const std::string& Line) {
    try {
      TRunResult Run = FromJson(Line);
      RefuseFutureTime(Run, Received);
      Runs.emplace_back(Answer.size(), std::move(Run));
      Answer.push_back({LineNo, "accepted", ""});
    } catch (const Exception& E) {
      Answer.push_back({LineNo, "refused", E.Message()});
    }
  });
  if (Runs.empty()) return Answer;
  TWrite W{{}, {}, Uploader, Received, {}, nullptr, false};
  for (const auto& [Index, Run] : Runs) W.Runs.push_back(&Run);
  // The request's new machines go in first, in the order of their ids whatever the order of
  // the lines: two requests naming the same new machines then lock them in the same order and
  // never deadlock each other. The records follow in the order of their lines.
  std::map<std::string, const TRunResult*> Machines;
  for (const TRunResult* R : W.Runs) Machines.emplace(RecordMachineId(*R, Uploader.Name), R);
  for (const auto& [Id, R] : Machines) W.Machines.push_back(R);
  Write(W);
  if (W.Error) std::rethrow_exception(W.Error);
  for (size_t I = 0; I < Runs.size(); ++I)
    if (!W.Stored[I]) Answer[Runs[I].first].Status = "duplicate";
  return Answer;
}

// Waits for W to be committed, committing the waiting requests itself when no other thread
// does: while one group commits, the requests that arrive wait for the next.
void TStore::Write(TWrite& W) {
  constexpr size_t MaxGroup = 64;
  std::unique_lock<std::mutex> Lock(FWriteMutex);
  FPending.push_back(&W);
  while (!W.Done) {
    if (FCommitting) {
      FWritten.wait(Lock);
      continue;
    }
    FCommitting = true;
    std::vector<TWrite*> Group;
    while (!FPending.empty() && Group.size() < MaxGroup) {
      Group.push_back(FPending.front());
      FPending.pop_front();
    }
    Lock.unlock();
    CommitGroup(Group);
    Lock.lock();
    for (TWrite* G : Group) G->Done = true;
    FCommitting = false;
    FWritten.notify_all();
  }
}

// Never raises: each write of the group ends committed or with its error.
void TStore::CommitGroup(const std::vector<TWrite*>& Group) {
  try {
    CommitRetrying(Group);
    return;
  } catch (...) {
    if (Group.size() == 1) {
      Group[0]->Error = std::current_exception();
      return;
    }
  }
  // One write may have failed them all (a record too large for a full disk): each alone.
  for (TWrite* W : Group) try {
      CommitRetrying({W});
    } catch (...) {
      W->Error = std::current_exception();
    }
}

void TStore::CommitRetrying(const std::vector<TWrite*>& Group) {
  for (int Attempt = 1;; ++Attempt) {
    try {
      return CommitOnce(Group);
    } catch (const EDatabaseConflict&) {
      // Lost to a concurrent transaction: again after a pause that differs between attempts
      // and threads, so the two do not meet again.
      if (Attempt >= 8) throw;
      const auto Pause = std::chrono::milliseconds(
          Attempt * 5 +
          static_cast<int>(std::hash<std::thread::id>()(std::this_thread::get_id()) % 10));
      std::this_thread::sleep_for(Pause);
    } catch (const EDatabaseUnavailable&) {
      // A pooled connection whose server restarted: once more on a fresh one.
      if (Attempt >= 2) throw;
    }
  }
}

void TStore::CommitOnce(const std::vector<TWrite*>& Group) {
  TLease Db = Lease();
  Db->BeginWrite();
  try {
    for (size_t J = 0; J < Group.size(); ++J) {
      TWrite& W = *Group[J];
      W.Stored.assign(W.Runs.size(), false);
      W.Error = nullptr;
      const std::string Savepoint = "upload_" + std::to_string(J);
      Db->Execute("SAVEPOINT " + Savepoint);
      try {
        const TUploaderInfo Uploader{W.Uploader.Name, W.Uploader.Trusted};
        for (const TRunResult* R : W.Machines) InsertMachine(*Db, *R, Uploader.Name);
        for (size_t I = 0; I < W.Runs.size(); ++I)
          W.Stored[I] = InsertRecordRows(*Db, *W.Runs[I], Uploader, W.Received);
        Db->Execute("RELEASE " + Savepoint);
      } catch (const EDatabaseUnavailable&) {
        throw;
      } catch (...) {
        // This request's own fault: it alone is undone.
        W.Error = std::current_exception();
        Db->Execute("ROLLBACK TO " + Savepoint);
        Db->Execute("RELEASE " + Savepoint);
      }
    }
    Db->Commit();
  } catch (...) {
    Db->Rollback();
    throw;
  }
}

void TStore::Export(const std::function<void(const std::string&)>& Line) {
  TLease Db = Lease();
  for (const TDbRow& R : Db->Query("SELECT record FROM runs ORDER BY id")) Line(R[0].value());
}

}  // namespace trelvik
