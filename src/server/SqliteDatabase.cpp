// SQLite: one file in WAL mode with synchronous=FULL, so a transaction that committed is on
// disk when the answer goes out, and a busy timeout, so concurrent writers wait their turn.

#include <sqlite3.h>

#include "server/Database.h"

namespace trelvik {
namespace {

constexpr int BusyTimeoutMs = 10000;

class TSqliteDatabase : public TDatabase {
 public:
  TSqliteDatabase(const std::string& Where, const TDatabaseOptions& Options) : FWhere(Where) {
    const int Flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(Where.c_str(), &FDb, Flags, nullptr) != SQLITE_OK) {
      const std::string Why = FDb ? sqlite3_errmsg(FDb) : "out of memory";
      sqlite3_close(FDb);
      FDb = nullptr;
      throw EDatabaseUnavailable("SQLite " + Where + ": " + Why);
    }
    sqlite3_busy_timeout(FDb, BusyTimeoutMs);
    sqlite3_extended_result_codes(FDb, 1);
    // A read-only database keeps its journal mode; asking for WAL there would fail.
    if (!sqlite3_db_readonly(FDb, "main")) Execute("PRAGMA journal_mode=WAL");
    Execute("PRAGMA synchronous=FULL");
    Execute("PRAGMA foreign_keys=ON");
    if (Options.SqliteMaxPages > 0)
      Execute("PRAGMA max_page_count=" + std::to_string(Options.SqliteMaxPages));
  }
  ~TSqliteDatabase() override { sqlite3_close(FDb); }

  void QueryEach(const std::string& Sql, const std::vector<TDbValue>& Params,
                 const std::function<void(const TDbRow&)>& Each) override {
    sqlite3_stmt* Stmt = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql.c_str(), static_cast<int>(Sql.size()), &Stmt, nullptr) !=
        SQLITE_OK)
      Fail(sqlite3_extended_errcode(FDb));
    struct TFinalize {
      sqlite3_stmt* S;
      ~TFinalize() { sqlite3_finalize(S); }
    } Finalize{Stmt};
    for (size_t I = 0; I < Params.size(); ++I) {
      const int N = static_cast<int>(I + 1);
      const TDbValue& V = Params[I];
      int Rc = SQLITE_OK;
      if (std::holds_alternative<std::nullptr_t>(V))
        Rc = sqlite3_bind_null(Stmt, N);
      else if (const int64_t* Int = std::get_if<int64_t>(&V))
        Rc = sqlite3_bind_int64(Stmt, N, *Int);
      else if (const double* D = std::get_if<double>(&V))
        Rc = sqlite3_bind_double(Stmt, N, *D);
      else {
        const std::string& S = std::get<std::string>(V);
        Rc = sqlite3_bind_text64(Stmt, N, S.data(), S.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
      if (Rc != SQLITE_OK) Fail(Rc);
    }
    TDbRow Row;
    for (;;) {
      const int Rc = sqlite3_step(Stmt);
      if (Rc == SQLITE_DONE) break;
      if (Rc != SQLITE_ROW) Fail(sqlite3_extended_errcode(FDb));
      const int Columns = sqlite3_column_count(Stmt);
      Row.resize(static_cast<size_t>(Columns));
      for (int C = 0; C < Columns; ++C) {
        std::optional<std::string>& Cell = Row[static_cast<size_t>(C)];
        if (sqlite3_column_type(Stmt, C) == SQLITE_NULL) {
          Cell.reset();
          continue;
        }
        const auto* Text = reinterpret_cast<const char*>(sqlite3_column_text(Stmt, C));
        Cell.emplace(Text, static_cast<size_t>(sqlite3_column_bytes(Stmt, C)));
      }
      Each(Row);
    }
  }

  void BeginWrite() override { Execute("BEGIN IMMEDIATE"); }
  bool Usable() const override { return sqlite3_get_autocommit(FDb) != 0; }
  std::string AutoIdColumn() const override { return "INTEGER PRIMARY KEY AUTOINCREMENT"; }
  std::string Describe() const override { return "SQLite " + FWhere; }

 private:
  [[noreturn]] void Fail(int Code) {
    const std::string Why = std::string(sqlite3_errmsg(FDb)) + " (" + sqlite3_errstr(Code) + ")";
    switch (Code & 0xff) {
      case SQLITE_READONLY:
      case SQLITE_FULL:
      case SQLITE_BUSY:
      case SQLITE_LOCKED:
      case SQLITE_IOERR:
      case SQLITE_CANTOPEN:
      case SQLITE_NOMEM:
      case SQLITE_CORRUPT:
        throw EDatabaseUnavailable("SQLite: " + Why);
      default:
        throw Exception("SQLite: " + Why);
    }
  }

  std::string FWhere;
  sqlite3* FDb = nullptr;
};

}  // namespace

std::unique_ptr<TDatabase> OpenSqlite(const std::string& Where, const TDatabaseOptions& Options) {
  return std::make_unique<TSqliteDatabase>(Where, Options);
}

}  // namespace trelvik
