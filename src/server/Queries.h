#pragma once
// What the kernel, machine, run and diff pages show, read from the stored rows.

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

// A kernel as the rankings know it, by its identity.
struct TKernelView {
  std::string Id, Key, Name, Origin;
  std::string PluginSha256;            // a plug-in's file, empty for a built-in kernel
  std::vector<THistoryPoint> History;  // every stored line of it, in the order stored
};

struct TMachineView {
  std::string Id, Uploader, Brand;
  int64_t Signature = 0;
  int Cores = 0;
  // As the machine's latest record says.
  std::string Target, Vendor, Os;
};

struct TRunView {
  int64_t Id = 0;
  std::string Time, Kind, ProgramVersion, Uploader, Received;
  bool Trusted = false;
  int Kernels = 0;
};

std::optional<TKernelView> FindKernel(TDatabase& Db, const std::string& Id);
std::optional<TMachineView> FindMachine(TDatabase& Db, const std::string& Id);
std::vector<TMachineView> AllMachines(TDatabase& Db);
// The machine's records, newest first.
std::vector<TRunView> MachineRuns(TDatabase& Db, const std::string& Id);
// The stored record of that id, read back through the strict reader.
std::optional<TRunResult> StoredRun(TDatabase& Db, int64_t Id);
// The machine the stored record of that id came from.
std::optional<TMachineView> MachineOfRun(TDatabase& Db, int64_t Id);
// The stored record of that id as it was stored (its canonical JSON).
std::optional<std::string> StoredRecord(TDatabase& Db, int64_t Id);

}  // namespace trelvik
