#pragma once
// What the kernel, machine and diff pages show, read from the stored rows.

#include <optional>
#include <string>
#include <vector>

#include "results/ResultsFile.h"
#include "server/Database.h"

namespace trelvik {

// One kernel line of one stored record.
struct THistoryPoint {
  int64_t RunId = 0;
  std::string Time, Kind, MachineId, Target, ProgramVersion, Uploader;
  bool Trusted = false;
  std::optional<bool> Passed;
  std::string Reason;
  std::optional<double> Score, NsPerBlock, MedianNs, Low, High;
};

struct TMachineView {
  std::string Id, Target, Vendor, Brand, Os;
  int64_t Signature = 0;
  int Cores = 0;
};

struct TRunView {
  int64_t Id = 0;
  std::string Time, Kind, ProgramVersion, Uploader, Received;
  bool Trusted = false;
  int Kernels = 0;
};

// Every stored line of the kernel named Name, oldest first.
std::vector<THistoryPoint> KernelHistory(TDatabase& Db, const std::string& Name);
std::optional<TMachineView> FindMachine(TDatabase& Db, const std::string& Id);
std::vector<TMachineView> AllMachines(TDatabase& Db);
// The machine's records, newest first.
std::vector<TRunView> MachineRuns(TDatabase& Db, const std::string& Id);
// The stored record of that id, read back through the strict reader.
std::optional<TRunResult> StoredRun(TDatabase& Db, int64_t Id);

}  // namespace trelvik
