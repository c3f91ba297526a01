/*
 * Turns stored rows into page views, with one or two SQL queries per lookup and no state kept
 * between calls. Ids go in as bound parameters and columns are unpacked by position, so a SELECT
 * list and the code that reads it must change together. A lookup by an unknown id gives nullopt,
 * or an empty list from MachineRuns, while a null in a column read with value() throws.
 */
#include "server/Queries.h"

namespace trelvik {
namespace {

// Null stays nullopt, so a figure that was not stored does not turn into 0; text that is no number
// makes stod throw.
std::optional<double> Num(const std::optional<std::string>& S) {
  if (!S) return std::nullopt;
  return std::stod(*S);
}

// The machine's own columns, then its latest record's class, vendor and OS.
constexpr const char* MachineSelect =
    "SELECT m.id, m.uploader, m.brand, m.signature, m.cores, r.target, r.vendor, r.os"
    " FROM machines m LEFT JOIN runs r ON r.id ="
    " (SELECT MAX(l.id) FROM runs l WHERE l.machine_id = m.id)";

// Takes the columns in the order MachineSelect lists them. The last three come through the LEFT
// JOIN and are null for a machine without a record, hence the empty strings.
TMachineView MachineFrom(const TDbRow& R) {
  return {R[0].value(),
          R[1].value(),
          R[2].value(),
          std::stoll(R[3].value()),
          std::stoi(R[4].value()),
          R[5].value_or(""),
          R[6].value_or(""),
          R[7].value_or("")};
}

}  // namespace

std::optional<TKernelView> FindKernel(TDatabase& Db, const std::string& Id) {
  TKernelView K;
  for (const TDbRow& R : Db.Query(
           "SELECT r.id, r.time, r.kind, r.machine_id, r.target, r.program_version, r.uploader,"
           " r.trusted, k.passed, k.reason, k.score, k.ns_per_block, k.median_ns,"
           " k.interval_low, k.interval_high, k.kernel_key, k.name, k.origin, k.plugin_sha256"
           " FROM kernel_results k JOIN runs r ON r.id = k.run_id"
           " WHERE k.kernel_id = ? ORDER BY r.id, k.position",
           {Id})) {
    THistoryPoint P;
    P.RunId = std::stoll(R[0].value());
    P.Time = R[1].value();
    P.Kind = R[2].value();
    P.MachineId = R[3].value();
    P.Target = R[4].value();
    P.ProgramVersion = R[5].value();
    P.Uploader = R[6].value();
    P.Trusted = R[7].value() == "1";
    if (R[8]) P.Passed = *R[8] == "1";
    P.Reason = R[9].value();
    P.Score = Num(R[10]);
    P.NsPerBlock = Num(R[11]);
    P.MedianNs = Num(R[12]);
    P.Low = Num(R[13]);
    P.High = Num(R[14]);
    K.History.push_back(std::move(P));
    // Each row overwrites these, so the view ends with the key, name, origin and plug-in hash of
    // the last stored line.
    K.Key = R[15].value();
    K.Name = R[16].value();
    K.Origin = R[17].value();
    K.PluginSha256 = R[18].value_or("");
  }
  if (K.History.empty()) return std::nullopt;
  K.Id = Id;
  return K;
}

std::optional<TMachineView> FindMachine(TDatabase& Db, const std::string& Id) {
  const std::vector<TDbRow> Rows = Db.Query(std::string(MachineSelect) + " WHERE m.id = ?", {Id});
  if (Rows.empty()) return std::nullopt;
  return MachineFrom(Rows[0]);
}

std::vector<TMachineView> AllMachines(TDatabase& Db) {
  std::vector<TMachineView> Out;
  for (const TDbRow& R : Db.Query(std::string(MachineSelect) + " ORDER BY r.target, m.id"))
    Out.push_back(MachineFrom(R));
  return Out;
}

// Counting in a subquery instead of a join keeps a run without kernel lines in the list, with 0.
// The values fill TRunView by position.
std::vector<TRunView> MachineRuns(TDatabase& Db, const std::string& Id) {
  std::vector<TRunView> Out;
  for (const TDbRow& R :
       Db.Query("SELECT r.id, r.time, r.kind, r.program_version, r.uploader, r.received, r.trusted,"
                " (SELECT COUNT(*) FROM kernel_results k WHERE k.run_id = r.id)"
                " FROM runs r WHERE r.machine_id = ? ORDER BY r.id DESC",
                {Id}))
    Out.push_back({std::stoll(R[0].value()), R[1].value(), R[2].value(), R[3].value(), R[4].value(),
                   R[5].value(), R[6].value() == "1", std::stoi(R[7].value())});
  return Out;
}

// The target, vendor and OS returned are those of the machine's latest record, which need not be
// this run.
std::optional<TMachineView> MachineOfRun(TDatabase& Db, int64_t Id) {
  const std::vector<TDbRow> Rows = Db.Query("SELECT machine_id FROM runs WHERE id = ?", {Id});
  if (Rows.empty()) return std::nullopt;
  return FindMachine(Db, Rows[0][0].value());
}

std::optional<TRunResult> StoredRun(TDatabase& Db, int64_t Id) {
  const std::optional<std::string> Record = StoredRecord(Db, Id);
  if (!Record) return std::nullopt;
  return FromJson(*Record);
}

std::optional<std::string> StoredRecord(TDatabase& Db, int64_t Id) {
  const std::vector<TDbRow> Rows = Db.Query("SELECT record FROM runs WHERE id = ?", {Id});
  if (Rows.empty()) return std::nullopt;
  return Rows[0][0].value();
}

}  // namespace trelvik
