/*
 * Turns one run result into database rows: the uploader's machine, the record in canonical JSON,
 * and a row per kernel. InsertRecordRows drives it: the machine row goes in first, then the run,
 * whose returned id the kernel rows carry. Identities are derived by hashing, so the same inputs
 * give the same ids on each call and no lookup is needed. Changing what goes into a hash, its
 * separators or its length would detach new rows from those already stored.
 */
#include "server/RecordRows.h"

#include <cstdio>

#include "base/Sha256.h"

namespace trelvik {
namespace {

// An unset value becomes SQL NULL, so "not measured" stays distinct from a measured 0 or false.
TDbValue Maybe(const std::optional<double>& V) {
  return V ? TDbValue(*V) : TDbValue(nullptr);
}

TDbValue Maybe(const std::optional<bool>& V) {
  return V ? TDbValue(static_cast<int64_t>(*V)) : TDbValue(nullptr);
}

// The first file whose path equals the kernel's gives the hash. An empty result means no match:
// KernelKey then writes "unknown" and InsertKernels stores NULL.
std::string PluginSha256(const TRunResult& Run, const TKernelResult& K) {
  for (const TPluginFileInfo& P : Run.PluginFiles)
    if (P.Path == K.PluginFile) return P.Sha256;
  return "";
}

std::string BuildKey(const TBuildInfo& B) {
  return Sha256Hex(B.Compiler + "\n" + B.CompilerSettings + "\n" + B.Flags + "\n" + B.BuildType)
      .substr(0, 16);
}

// Missing checks count as failed, so the column holds 0 or 1 and not NULL.
bool Checked(const TKernelResult& K) {
  return K.TimingChecks && K.TimingChecks->ProgramClock && K.TimingChecks->VariedInputs &&
         K.TimingChecks->CheckedCalls > 0;
}

// Samples are joined by single spaces. Seventeen significant digits let a double be read back
// exactly: 0.1 is written as 0.10000000000000001. The longest such text, sign and exponent
// included, is 24 characters, which fits the buffer.
std::string SamplesText(const TTimingRecord& T) {
  std::string S;
  char Buffer[40];
  for (const double V : T.NsPerBlock) {
    std::snprintf(Buffer, sizeof Buffer, "%.17g", V);
    if (!S.empty()) S += ' ';
    S += Buffer;
  }
  return S;
}

void InsertKernels(TDatabase& Db, int64_t RunId, const TRunResult& Run) {
  for (size_t I = 0; I < Run.Kernels.size(); ++I) {
    const TKernelResult& K = Run.Kernels[I];
    const std::string PluginSha = K.PluginFile.empty() ? "" : PluginSha256(Run, K);
    const std::string Key = KernelKey(Run, K);
    std::optional<double> Median, Low, High;
    TDbValue Samples = nullptr;
    if (K.Timing) {
      Median = K.Timing->MedianNs;
      Low = K.Timing->IntervalLow;
      High = K.Timing->IntervalHigh;
      Samples = SamplesText(*K.Timing);
    }
    // Stays unset when the kernel has no conformance result, which stores NULL rather than a
    // failure.
    std::optional<bool> Conformance;
    if (K.Conformance) Conformance = K.Conformance->Passed;
    // Values bind by position, so their order must follow the column list.
    Db.Execute(
        "INSERT INTO kernel_results (run_id, position, name, kernel_key, kernel_id, origin,"
        " plugin_sha256, passed, reason, score, ns_per_block, median_ns, interval_low,"
        " interval_high, samples, timing_checked, conformance_passed, speedup)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {RunId, static_cast<int64_t>(I), K.Name, Key, KernelId(Key),
         std::string(K.PluginFile.empty() ? "built-in" : "plug-in"),
         PluginSha.empty() ? TDbValue(nullptr) : TDbValue(PluginSha), Maybe(K.Passed), K.Reason,
         Maybe(K.Score), Maybe(K.NsPerBlock), Maybe(Median), Maybe(Low), Maybe(High), Samples,
         static_cast<int64_t>(Checked(K)), Maybe(Conformance), Maybe(K.SpeedupVsReference)});
  }
}

}  // namespace

std::string MachineId(const std::string& Uploader, uint32_t Signature, const std::string& Brand,
                      int Cores, const std::string& HostName) {
  // Uploader and host name are hashed first to a fixed 64 digits, so a newline inside either
  // cannot shift the field boundaries.
  return Sha256Hex(Sha256Hex(Uploader) + "\n" + std::to_string(Signature) + "\n" + Brand + "\n" +
                   std::to_string(Cores) + "\n" + Sha256Hex(HostName))
      .substr(0, 16);
}

std::string KernelKey(const TRunResult& Run, const TKernelResult& K) {
  if (!K.PluginFile.empty()) {
    const std::string Sha = PluginSha256(Run, K);
    return "plug-in:" + (Sha.empty() ? std::string("unknown") : Sha) + ":" + K.Name;
  }
  return "built-in:" + K.Name + ":" + Run.Program.Version + ":" + BuildKey(Run.Program.Build);
}

std::string KernelId(const std::string& Key) {
  return Sha256Hex(Key).substr(0, 16);
}

std::string RecordMachineId(const TRunResult& Run, const std::string& Uploader) {
  const TCpuInfo& C = Run.Machine.Cpu;
  return MachineId(Uploader, C.Signature, C.Brand, C.Cores, Run.Machine.HostName);
}

void InsertMachine(TDatabase& Db, const TRunResult& Run, const std::string& Uploader) {
  const TCpuInfo& C = Run.Machine.Cpu;
  // A conflict can leave the old row alone: the id is derived from these same fields.
  Db.Execute(
      "INSERT INTO machines (id, uploader, brand, signature, cores, host)"
      " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING",
      {RecordMachineId(Run, Uploader), Uploader, C.Brand, static_cast<int64_t>(C.Signature),
       static_cast<int64_t>(C.Cores), Sha256Hex(Run.Machine.HostName).substr(0, 16)});
}

bool InsertRecordRows(TDatabase& Db, const TRunResult& Run, const TUploaderInfo& Uploader,
                      const std::string& Received) {
  const std::string Canonical = CanonicalJson(Run);
  const std::string Sha = Sha256Hex(Canonical);
  const TCpuInfo& C = Run.Machine.Cpu;
  const std::string Machine = RecordMachineId(Run, Uploader.Name);
  InsertMachine(Db, Run, Uploader.Name);
  // Hashes are joined by commas in file order; a run without data files gives an empty string.
  std::string DataSha;
  for (const TDataFileInfo& D : Run.DataFiles) DataSha += (DataSha.empty() ? "" : ",") + D.Sha256;
  const TBuildInfo& B = Run.Program.Build;
  const std::vector<TDbRow> Id = Db.Query(
      "INSERT INTO runs (sha256, uploader, trusted, received, time, kind, machine_id,"
      " program_version, build, build_key, target, vendor, os, data_sha256, record)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
      " ON CONFLICT (sha256, uploader) DO NOTHING RETURNING id",
      {Sha, Uploader.Name, static_cast<int64_t>(Uploader.Trusted), Received, Run.Time, Run.Kind,
       Machine, Run.Program.Version, B.Compiler + " " + B.CompilerSettings + " " + B.BuildType,
       BuildKey(B), C.Target, C.Vendor, Run.Machine.OS, DataSha, Canonical});
  // On a conflict RETURNING yields no row, so an empty result means a duplicate. Leaving here
  // keeps its kernel rows from being inserted twice.
  if (Id.empty()) return false;
  InsertKernels(Db, std::stoll(Id.at(0).at(0).value()), Run);
  return true;
}

}  // namespace trelvik
