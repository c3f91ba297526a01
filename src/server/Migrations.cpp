#include "server/Migrations.h"

namespace trelvik {

const std::vector<TMigration>& Migrations() {
  static const std::vector<TMigration> All = {
      {1,
       [](const TDatabase& Db) -> std::vector<std::string> {
         return {
             // Tokens by name; only the SHA-256 of a token is stored.
             "CREATE TABLE tokens (name TEXT PRIMARY KEY, hash TEXT NOT NULL UNIQUE,"
             " trusted INTEGER NOT NULL, created TEXT NOT NULL, revoked TEXT)",
             // A machine by the hash of its signature, brand, cores and hashed host name.
             "CREATE TABLE machines (id TEXT PRIMARY KEY, target TEXT NOT NULL,"
             " vendor TEXT NOT NULL, brand TEXT NOT NULL, signature BIGINT NOT NULL,"
             " cores INTEGER NOT NULL, host TEXT NOT NULL, os TEXT NOT NULL)",
             // A record as it was read, keyed by the SHA-256 of its canonical form.
             "CREATE TABLE runs (id " + Db.AutoIdColumn() +
                 ", sha256 TEXT NOT NULL UNIQUE, uploader TEXT NOT NULL,"
                 " trusted INTEGER NOT NULL, received TEXT NOT NULL, time TEXT NOT NULL,"
                 " kind TEXT NOT NULL, machine_id TEXT NOT NULL REFERENCES machines (id),"
                 " program_version TEXT NOT NULL, build TEXT NOT NULL,"
                 " data_sha256 TEXT NOT NULL, record TEXT NOT NULL)",
             // One row per kernel line of a record: what the rankings select on.
             "CREATE TABLE kernel_results (run_id BIGINT NOT NULL REFERENCES runs (id),"
             " position INTEGER NOT NULL, name TEXT NOT NULL, kernel_key TEXT NOT NULL,"
             " origin TEXT NOT NULL, plugin_sha256 TEXT, passed INTEGER, reason TEXT NOT NULL,"
             " score DOUBLE PRECISION, ns_per_block DOUBLE PRECISION,"
             " median_ns DOUBLE PRECISION, interval_low DOUBLE PRECISION,"
             " interval_high DOUBLE PRECISION, samples TEXT, timing_checked INTEGER NOT NULL,"
             " conformance_passed INTEGER, speedup DOUBLE PRECISION,"
             " PRIMARY KEY (run_id, position))",
             "CREATE INDEX kernel_results_by_name ON kernel_results (name)",
             "CREATE INDEX runs_by_machine ON runs (machine_id)",
         };
       }},
  };
  return All;
}

}  // namespace trelvik
