#include "server/Store.h"

#include <openssl/rand.h>

#include <algorithm>

#include "base/Sha256.h"
#include "results/ResultsFile.h"
#include "server/Migrations.h"

namespace trelvik {
namespace {

// A pooled connection of each request thread at most; more wait for one to come back.
constexpr size_t MaxIdleConnections = 16;

TDbValue Maybe(const std::optional<double>& V) {
  return V ? TDbValue(*V) : TDbValue(nullptr);
}

TDbValue Maybe(const std::optional<bool>& V) {
  return V ? TDbValue(static_cast<int64_t>(*V)) : TDbValue(nullptr);
}

// A kernel as the rankings tell kernels apart: a plug-in by its file's content, a built-in by
// its name with the program version and build that made it.
std::string KernelKey(const TRunResult& Run, const TKernelResult& K, std::string& PluginSha256) {
  if (!K.PluginFile.empty()) {
    for (const TPluginFileInfo& P : Run.PluginFiles)
      if (P.Path == K.PluginFile) {
        PluginSha256 = P.Sha256;
        return "plug-in:" + P.Sha256 + ":" + K.Name;
      }
    return "plug-in:unknown:" + K.Name;
  }
  const TBuildInfo& B = Run.Program.Build;
  const std::string Build =
      Sha256Hex(B.Compiler + "\n" + B.CompilerSettings + "\n" + B.Flags + "\n" + B.BuildType);
  return "built-in:" + K.Name + ":" + Run.Program.Version + ":" + Build.substr(0, 16);
}

bool Checked(const TKernelResult& K) {
  return K.TimingChecks && K.TimingChecks->ProgramClock && K.TimingChecks->VariedInputs &&
         K.TimingChecks->CheckedCalls > 0;
}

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
    std::string PluginSha;
    const std::string Key = KernelKey(Run, K, PluginSha);
    std::optional<double> Median, Low, High;
    TDbValue Samples = nullptr;
    if (K.Timing) {
      Median = K.Timing->MedianNs;
      Low = K.Timing->IntervalLow;
      High = K.Timing->IntervalHigh;
      Samples = SamplesText(*K.Timing);
    }
    std::optional<bool> Conformance;
    if (K.Conformance) Conformance = K.Conformance->Passed;
    Db.Execute(
        "INSERT INTO kernel_results (run_id, position, name, kernel_key, origin, plugin_sha256,"
        " passed, reason, score, ns_per_block, median_ns, interval_low, interval_high, samples,"
        " timing_checked, conformance_passed, speedup)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {RunId, static_cast<int64_t>(I), K.Name, Key,
         std::string(K.PluginFile.empty() ? "built-in" : "plug-in"),
         PluginSha.empty() ? TDbValue(nullptr) : TDbValue(PluginSha), Maybe(K.Passed), K.Reason,
         Maybe(K.Score), Maybe(K.NsPerBlock), Maybe(Median), Maybe(Low), Maybe(High), Samples,
         static_cast<int64_t>(Checked(K)), Maybe(Conformance), Maybe(K.SpeedupVsReference)});
  }
}

// Stores one record; false when a record of the same canonical form is there already.
bool InsertRun(TDatabase& Db, const TRunResult& Run, const TTokenInfo& Uploader) {
  const std::string Canonical = CanonicalJson(Run);
  const std::string Sha = Sha256Hex(Canonical);
  const TCpuInfo& C = Run.Machine.Cpu;
  const std::string Machine = MachineId(C.Signature, C.Brand, C.Cores, Run.Machine.HostName);
  Db.Execute(
      "INSERT INTO machines (id, target, vendor, brand, signature, cores, host, os)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING",
      {Machine, C.Target, C.Vendor, C.Brand, static_cast<int64_t>(C.Signature),
       static_cast<int64_t>(C.Cores), Sha256Hex(Run.Machine.HostName).substr(0, 16),
       Run.Machine.OS});
  std::string DataSha;
  for (const TDataFileInfo& D : Run.DataFiles) DataSha += (DataSha.empty() ? "" : ",") + D.Sha256;
  const TBuildInfo& B = Run.Program.Build;
  const std::vector<TDbRow> Id = Db.Query(
      "INSERT INTO runs (sha256, uploader, trusted, received, time, kind, machine_id,"
      " program_version, build, data_sha256, record) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
      " ON CONFLICT (sha256) DO NOTHING RETURNING id",
      {Sha, Uploader.Name, static_cast<int64_t>(Uploader.Trusted), CurrentTimeIso8601(), Run.Time,
       Run.Kind, Machine, Run.Program.Version,
       B.Compiler + " " + B.CompilerSettings + " " + B.BuildType, DataSha, Canonical});
  if (Id.empty()) return false;
  InsertKernels(Db, std::stoll(Id.at(0).at(0).value()), Run);
  return true;
}

}  // namespace

TStore::TStore(std::string Where, TDatabaseOptions Options)
    : FWhere(std::move(Where)), FOptions(Options) {
  TLease Db = Lease();
  Migrate(*Db);
}

TStore::~TStore() = default;

TStore::TLease::~TLease() {
  if (!FDb) return;
  const std::lock_guard<std::mutex> Lock(FStore.FMutex);
  if (FStore.FIdle.size() < MaxIdleConnections) FStore.FIdle.push_back(std::move(FDb));
}

TStore::TLease TStore::Lease() {
  {
    const std::lock_guard<std::mutex> Lock(FMutex);
    if (!FIdle.empty()) {
      std::unique_ptr<TDatabase> Db = std::move(FIdle.back());
      FIdle.pop_back();
      return TLease(*this, std::move(Db));
    }
  }
  return TLease(*this, OpenDatabase(FWhere, FOptions));
}

void TStore::Migrate(TDatabase& Db) {
  Db.BeginWrite();
  try {
    // Under the lock: two servers starting together would both create the table otherwise.
    Db.SerializeMigrations();
    Db.Execute(
        "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY,"
        " applied TEXT NOT NULL)");
    int Have = 0;
    for (const TDbRow& R : Db.Query("SELECT version FROM schema_migrations"))
      Have = std::max(Have, std::stoi(R.at(0).value()));
    if (Have > SCHEMAVERSION)
      throw Exception("the database's schema version " + std::to_string(Have) +
                      " is newer than this program's " + std::to_string(SCHEMAVERSION));
    for (const TMigration& M : Migrations()) {
      if (M.Version <= Have) continue;
      for (const std::string& Statement : M.Statements(Db)) Db.Execute(Statement);
      Db.Execute("INSERT INTO schema_migrations (version, applied) VALUES (?, ?)",
                 {static_cast<int64_t>(M.Version), CurrentTimeIso8601()});
    }
    Db.Commit();
  } catch (...) {
    Db.Rollback();
    throw;
  }
}

std::string NewToken() {
  unsigned char Bytes[32];
  if (RAND_bytes(Bytes, sizeof Bytes) != 1) throw Exception("no random bytes for a token");
  static const char Digits[] = "0123456789abcdef";
  std::string Token = "trv_";
  for (const unsigned char B : Bytes) {
    Token += Digits[B >> 4];
    Token += Digits[B & 15];
  }
  return Token;
}

std::string MachineId(uint32_t Signature, const std::string& Brand, int Cores,
                      const std::string& HostName) {
  return Sha256Hex(std::to_string(Signature) + "\n" + Brand + "\n" + std::to_string(Cores) + "\n" +
                   Sha256Hex(HostName))
      .substr(0, 16);
}

std::string TStore::AddToken(const std::string& Name, bool Trusted) {
  if (Name.empty() || Name.size() > 64 ||
      Name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") !=
          std::string::npos)
    throw EConvertError("a token's name is 1 to 64 letters, digits, '.', '_' or '-'");
  const std::string Token = NewToken();
  TLease Db = Lease();
  const std::vector<TDbRow> Added = Db->Query(
      "INSERT INTO tokens (name, hash, trusted, created) VALUES (?, ?, ?, ?)"
      " ON CONFLICT (name) DO NOTHING RETURNING name",
      {Name, Sha256Hex(Token), static_cast<int64_t>(Trusted), CurrentTimeIso8601()});
  if (Added.empty()) throw Exception("a token named " + Name + " exists already");
  return Token;
}

std::vector<TTokenInfo> TStore::ListTokens() {
  TLease Db = Lease();
  std::vector<TTokenInfo> Tokens;
  for (const TDbRow& R :
       Db->Query("SELECT name, trusted, created, revoked FROM tokens ORDER BY name"))
    Tokens.push_back({R[0].value(), R[1].value() == "1", R[2].value(), R[3].value_or("")});
  return Tokens;
}

bool TStore::RevokeToken(const std::string& Name) {
  TLease Db = Lease();
  return !Db->Query(
                "UPDATE tokens SET revoked = ? WHERE name = ? AND revoked IS NULL"
                " RETURNING name",
                {CurrentTimeIso8601(), Name})
              .empty();
}

std::optional<TTokenInfo> TStore::CheckToken(const std::string& Token) {
  TLease Db = Lease();
  const std::vector<TDbRow> Rows =
      Db->Query("SELECT name, trusted, created FROM tokens WHERE hash = ? AND revoked IS NULL",
                {Sha256Hex(Token)});
  if (Rows.empty()) return std::nullopt;
  return TTokenInfo{Rows[0][0].value(), Rows[0][1].value() == "1", Rows[0][2].value(), ""};
}

std::vector<TUploadLine> TStore::StoreRuns(const std::string& Body, const TTokenInfo& Uploader) {
  std::vector<TUploadLine> Answer;
  std::vector<std::pair<size_t, TRunResult>> Runs;  // index into Answer, record
  ForEachRecordLine(Body, [&](int LineNo, const std::string& Line) {
    try {
      Runs.emplace_back(Answer.size(), FromJson(Line));
      Answer.push_back({LineNo, "accepted", ""});
    } catch (const Exception& E) {
      Answer.push_back({LineNo, "refused", E.Message()});
    }
  });
  if (Runs.empty()) return Answer;
  std::unique_lock<std::mutex> Writer(FSqliteWriter, std::defer_lock);
  if (!IsPostgresUrl(FWhere)) Writer.lock();
  TLease Db = Lease();
  Db->BeginWrite();
  try {
    for (const auto& [Index, Run] : Runs)
      if (!InsertRun(*Db, Run, Uploader)) Answer[Index].Status = "duplicate";
    Db->Commit();
  } catch (const EDatabaseUnavailable&) {
    Db->Rollback();
    Db.Discard();
    throw;
  } catch (...) {
    Db->Rollback();
    throw;
  }
  return Answer;
}

void TStore::Export(const std::function<void(const std::string&)>& Line) {
  TLease Db = Lease();
  for (const TDbRow& R : Db->Query("SELECT record FROM runs ORDER BY id")) Line(R[0].value());
}

}  // namespace trelvik
