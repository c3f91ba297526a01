#pragma once
// The service's database seen through one small interface, so the same schema and queries run
// on SQLite (one file, the default) and on PostgreSQL (several servers sharing one database).
// Every value reaches the database as a bound parameter: no text of a record is ever part of
// the SQL.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/Exceptions.h"

namespace trelvik {

// A parameter or a column value. Queries write "?" for each parameter, in order.
using TDbValue = std::variant<std::nullptr_t, int64_t, double, std::string>;
using TDbRow = std::vector<std::optional<std::string>>;  // columns as text, nullopt for NULL

// The database cannot take the write now (read-only, full, locked past the busy timeout, the
// connection gone): the caller answers 503 and acknowledges nothing.
class EDatabaseUnavailable : public Exception {
 public:
  using Exception::Exception;
};

// A transaction lost to a concurrent one (PostgreSQL's deadlock or serialization failure):
// nothing of it stayed, and the same transaction again may well succeed.
class EDatabaseConflict : public EDatabaseUnavailable {
 public:
  using EDatabaseUnavailable::EDatabaseUnavailable;
};

class TDatabase {
 public:
  virtual ~TDatabase() = default;
  // Each row of a query as it arrives, none kept: a query over every stored row needs the
  // memory of one. Raises EDatabaseUnavailable, or Exception for a fault in the SQL itself.
  virtual void QueryEach(const std::string& Sql, const std::vector<TDbValue>& Params,
                         const std::function<void(const TDbRow&)>& Row) = 0;
  // The rows of a query.
  std::vector<TDbRow> Query(const std::string& Sql, const std::vector<TDbValue>& Params = {});
  void Execute(const std::string& Sql, const std::vector<TDbValue>& Params = {}) {
    Query(Sql, Params);
  }
  // A transaction that will write: SQLite takes its write lock at once (BEGIN IMMEDIATE) so
  // two writers never deadlock upgrading a read lock.
  virtual void BeginWrite() = 0;
  void Commit() { Execute("COMMIT"); }
  void Rollback() noexcept;
  // Fit to serve the next piece of work: connected, with no transaction left open.
  virtual bool Usable() const = 0;
  // The connection to the server is gone (a restart, a network fault): the pool's other
  // connections of the same age likely are too.
  virtual bool ConnectionLost() const { return false; }
  // Inside the migrations' transaction: keeps a second server that starts at the same time
  // from applying them too (PostgreSQL's advisory lock; SQLite's write lock does it already).
  virtual void SerializeMigrations() {}
  // The column type of an identity that numbers rows as they are inserted.
  virtual std::string AutoIdColumn() const = 0;
  virtual std::string Describe() const = 0;  // "SQLite FILE" or "PostgreSQL" (no password)
};

struct TDatabaseOptions {
  // SQLite's max_page_count: a cap on the file's size in pages, 0 for SQLite's own.
  int64_t SqliteMaxPages = 0;
};

// A URL postgresql://... or postgres://... opens PostgreSQL through libpq; anything else is a
// SQLite file (a "file:" URI may carry "?mode=ro"). Raises EDatabaseUnavailable when it cannot.
std::unique_ptr<TDatabase> OpenDatabase(const std::string& Where,
                                        const TDatabaseOptions& Options = {});
bool IsPostgresUrl(const std::string& Where);

std::unique_ptr<TDatabase> OpenSqlite(const std::string& Where, const TDatabaseOptions& Options);
std::unique_ptr<TDatabase> OpenPostgres(const std::string& Url);

}  // namespace trelvik
