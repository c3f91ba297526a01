#include "server/Migrations.h"

#include "results/ResultsFile.h"
#include "server/RecordRows.h"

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
      // Rows belong to their uploader: a machine per uploader, a record per (SHA-256, uploader),
      // and the class, vendor and OS of each record on the record's own row. The derived rows
      // are made again from the stored records; the old tables go once they are.
      {2,
       [](const TDatabase& Db) -> std::vector<std::string> {
         return {
             "DROP INDEX kernel_results_by_name",
             "DROP INDEX runs_by_machine",
             "ALTER TABLE kernel_results RENAME TO kernel_results_v1",
             "ALTER TABLE runs RENAME TO runs_v1",
             "ALTER TABLE machines RENAME TO machines_v1",
             "CREATE TABLE machines (id TEXT PRIMARY KEY, uploader TEXT NOT NULL,"
             " brand TEXT NOT NULL, signature BIGINT NOT NULL, cores INTEGER NOT NULL,"
             " host TEXT NOT NULL)",
             "CREATE TABLE runs (id " + Db.AutoIdColumn() +
                 ", sha256 TEXT NOT NULL, uploader TEXT NOT NULL, trusted INTEGER NOT NULL,"
                 " received TEXT NOT NULL, time TEXT NOT NULL, kind TEXT NOT NULL,"
                 " machine_id TEXT NOT NULL REFERENCES machines (id),"
                 " program_version TEXT NOT NULL, build TEXT NOT NULL, build_key TEXT NOT NULL,"
                 " target TEXT NOT NULL, vendor TEXT NOT NULL, os TEXT NOT NULL,"
                 " data_sha256 TEXT NOT NULL, record TEXT NOT NULL, UNIQUE (sha256, uploader))",
             "CREATE TABLE kernel_results (run_id BIGINT NOT NULL REFERENCES runs (id),"
             " position INTEGER NOT NULL, name TEXT NOT NULL, kernel_key TEXT NOT NULL,"
             " kernel_id TEXT NOT NULL, origin TEXT NOT NULL, plugin_sha256 TEXT,"
             " passed INTEGER, reason TEXT NOT NULL, score DOUBLE PRECISION,"
             " ns_per_block DOUBLE PRECISION, median_ns DOUBLE PRECISION,"
             " interval_low DOUBLE PRECISION, interval_high DOUBLE PRECISION, samples TEXT,"
             " timing_checked INTEGER NOT NULL, conformance_passed INTEGER,"
             " speedup DOUBLE PRECISION, PRIMARY KEY (run_id, position))",
             "CREATE INDEX kernel_results_by_kernel ON kernel_results (kernel_id)",
             "CREATE INDEX runs_by_machine ON runs (machine_id)",
             "CREATE INDEX runs_by_uploader ON runs (uploader)",
         };
       },
       [](TDatabase& Db) {
         // A record the reader now refuses is kept apart with the reason, not lost.
         Db.Execute(
             "CREATE TABLE refused_records (uploader TEXT NOT NULL, received TEXT NOT NULL,"
             " reason TEXT NOT NULL, record TEXT NOT NULL)");
         for (const TDbRow& R :
              Db.Query("SELECT uploader, trusted, received, record FROM runs_v1 ORDER BY id")) {
           try {
             InsertRecordRows(Db, FromJson(R[3].value()), {R[0].value(), R[1].value() == "1"},
                              R[2].value());
           } catch (const EDatabaseUnavailable&) {
             throw;
           } catch (const Exception& E) {
             Db.Execute(
                 "INSERT INTO refused_records (uploader, received, reason, record)"
                 " VALUES (?, ?, ?, ?)",
                 {R[0].value(), R[2].value(), E.Message(), R[3].value()});
           }
         }
         for (const char* Old : {"kernel_results_v1", "runs_v1", "machines_v1"})
           Db.Execute(std::string("DROP TABLE ") + Old);
       }},
      {3,
       [](const TDatabase& Db) -> std::vector<std::string> {
         return {
             // The organiser's judges: a name and the base64 of an Ed25519 public key.
             "CREATE TABLE judges (name TEXT PRIMARY KEY, public_key TEXT NOT NULL UNIQUE,"
             " created TEXT NOT NULL, revoked TEXT)",
             // A submitted plug-in's bytes (base64), once per SHA-256.
             "CREATE TABLE submission_files (sha256 TEXT PRIMARY KEY, size BIGINT NOT NULL,"
             " bytes TEXT NOT NULL)",
             // A submission is a job: its state, and its lease (holder, expiry in Unix seconds).
             "CREATE TABLE submissions (id " + Db.AutoIdColumn() +
                 ", sha256 TEXT NOT NULL, submitter TEXT NOT NULL, file_name TEXT NOT NULL,"
                 " received TEXT NOT NULL, state TEXT NOT NULL, reason TEXT NOT NULL,"
                 " holder TEXT, lease_expires BIGINT, attempts INTEGER NOT NULL)",
             "CREATE INDEX submissions_by_state ON submissions (state, id)",
             "CREATE INDEX submissions_by_submitter ON submissions (submitter)",
             // One record per job, as the judge posted it, with its signature.
             "CREATE TABLE judged_records (submission_id BIGINT PRIMARY KEY"
             " REFERENCES submissions (id), judge TEXT NOT NULL REFERENCES judges (name),"
             " received TEXT NOT NULL, sha256 TEXT NOT NULL, signature TEXT NOT NULL,"
             " record TEXT NOT NULL)",
             // One row per verdict of a judged record: what the Verified ranking selects on,
             // the hidden data's samples of the kernel and of the reference beside it.
             "CREATE TABLE judged_kernels (submission_id BIGINT NOT NULL"
             " REFERENCES judged_records (submission_id), position INTEGER NOT NULL,"
             " name TEXT NOT NULL, passed INTEGER NOT NULL, reason TEXT NOT NULL,"
             " machine_id TEXT, target TEXT, brand TEXT, samples TEXT, reference_samples TEXT,"
             " PRIMARY KEY (submission_id, position))",
         };
       }},
  };
  return All;
}

}  // namespace trelvik
