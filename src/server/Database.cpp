/*
 * Holds the parts of the database interface that are the same for both engines, built on the
 * virtual QueryEach.
 */
#include "server/Database.h"

namespace trelvik {

std::vector<TDbRow> TDatabase::Query(const std::string& Sql, const std::vector<TDbValue>& Params) {
  std::vector<TDbRow> Rows;
  QueryEach(Sql, Params, [&Rows](const TDbRow& Row) { Rows.push_back(Row); });
  return Rows;
}

// Being noexcept, it can run inside a catch block without replacing the error being handled.
void TDatabase::Rollback() noexcept {
  try {
    Execute("ROLLBACK");
  } catch (...) {
    // A failed rollback leaves the transaction to die with the connection.
  }
}

bool IsPostgresUrl(const std::string& Where) {
  // Searching from position 0 only matches a prefix.
  return Where.rfind("postgresql://", 0) == 0 || Where.rfind("postgres://", 0) == 0;
}

std::unique_ptr<TDatabase> OpenDatabase(const std::string& Where, const TDatabaseOptions& Options) {
  return IsPostgresUrl(Where) ? OpenPostgres(Where) : OpenSqlite(Where, Options);
}

}  // namespace trelvik
