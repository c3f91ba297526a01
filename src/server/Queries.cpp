#include "server/Queries.h"

namespace trelvik {
namespace {

std::optional<double> Num(const std::optional<std::string>& S) {
  if (!S) return std::nullopt;
  return std::stod(*S);
}

TMachineView MachineFrom(const TDbRow& R) {
  return {R[0].value(),           R[1].value(), R[2].value(),
          R[3].value(),           R[4].value(), std::stoll(R[5].value()),
          std::stoi(R[6].value())};
}

constexpr const char* MachineColumns = "id, target, vendor, brand, os, signature, cores";

}  // namespace

std::vector<THistoryPoint> KernelHistory(TDatabase& Db, const std::string& Name) {
  std::vector<THistoryPoint> Out;
  for (const TDbRow& R : Db.Query(
           "SELECT r.id, r.time, r.kind, r.machine_id, m.target, r.program_version, r.uploader,"
           " r.trusted, k.passed, k.reason, k.score, k.ns_per_block, k.median_ns,"
           " k.interval_low, k.interval_high FROM kernel_results k"
           " JOIN runs r ON r.id = k.run_id JOIN machines m ON m.id = r.machine_id"
           " WHERE k.name = ? ORDER BY r.time, r.id, k.position",
           {Name})) {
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
    Out.push_back(std::move(P));
  }
  return Out;
}

std::optional<TMachineView> FindMachine(TDatabase& Db, const std::string& Id) {
  const std::vector<TDbRow> Rows =
      Db.Query(std::string("SELECT ") + MachineColumns + " FROM machines WHERE id = ?", {Id});
  if (Rows.empty()) return std::nullopt;
  return MachineFrom(Rows[0]);
}

std::vector<TMachineView> AllMachines(TDatabase& Db) {
  std::vector<TMachineView> Out;
  for (const TDbRow& R :
       Db.Query(std::string("SELECT ") + MachineColumns + " FROM machines ORDER BY target, id"))
    Out.push_back(MachineFrom(R));
  return Out;
}

std::vector<TRunView> MachineRuns(TDatabase& Db, const std::string& Id) {
  std::vector<TRunView> Out;
  for (const TDbRow& R :
       Db.Query("SELECT r.id, r.time, r.kind, r.program_version, r.uploader, r.received, r.trusted,"
                " (SELECT COUNT(*) FROM kernel_results k WHERE k.run_id = r.id)"
                " FROM runs r WHERE r.machine_id = ? ORDER BY r.time DESC, r.id DESC",
                {Id}))
    Out.push_back({std::stoll(R[0].value()), R[1].value(), R[2].value(), R[3].value(), R[4].value(),
                   R[5].value(), R[6].value() == "1", std::stoi(R[7].value())});
  return Out;
}

std::optional<TRunResult> StoredRun(TDatabase& Db, int64_t Id) {
  const std::vector<TDbRow> Rows = Db.Query("SELECT record FROM runs WHERE id = ?", {Id});
  if (Rows.empty()) return std::nullopt;
  return FromJson(Rows[0][0].value());
}

}  // namespace trelvik
