#include "server/Submissions.h"

#include "base/Ed25519.h"
#include "base/Sha256.h"
#include "results/ResultsFile.h"
#include "server/Store.h"

namespace trelvik {
namespace {

// ELF identification and header fields (the System V ABI).
constexpr size_t ElfHeaderBytes = 64;
constexpr unsigned char ElfClass64 = 2, ElfData2Lsb = 1;
constexpr uint16_t ElfTypeDyn = 3;
#if defined(__x86_64__)
constexpr uint16_t ThisMachine = 62;  // EM_X86_64
constexpr const char* ThisMachineName = "x86-64";
#elif defined(__aarch64__)
constexpr uint16_t ThisMachine = 183;  // EM_AARCH64
constexpr const char* ThisMachineName = "AArch64";
#else
#error "the architecture a submission must be built for is not known here"
#endif

uint16_t Half(std::string_view B, size_t At) {
  return static_cast<uint16_t>(static_cast<unsigned char>(B[At]) |
                               static_cast<unsigned char>(B[At + 1]) << 8);
}

std::string Text(const std::optional<std::string>& V) {
  return V.value_or("");
}

}  // namespace

std::string ElfProblem(std::string_view B) {
  if (B.size() < ElfHeaderBytes || B.substr(0, 4) !=
                                       "\x7f"
                                       "ELF")
    return "not an ELF file";
  if (static_cast<unsigned char>(B[4]) != ElfClass64 ||
      static_cast<unsigned char>(B[5]) != ElfData2Lsb)
    return std::string("not a 64-bit little-endian ELF file (") + ThisMachineName + ")";
  if (Half(B, 16) != ElfTypeDyn) return "not a shared object (build it with -shared)";
  if (Half(B, 18) != ThisMachine) return std::string("not built for ") + ThisMachineName;
  return "";
}

TSubmissionView AddSubmission(TStore& Store, const std::string& Submitter,
                              const std::string& FileName, const std::string& Bytes,
                              size_t MaxBytes) {
  TSubmissionView S;
  S.Sha256 = Sha256Hex(Bytes);
  S.Submitter = Submitter;
  S.FileName = FileName;
  S.Received = CurrentTimeIso8601();
  S.State = "queued";
  if (Bytes.size() > MaxBytes)
    S.Reason = "the file is larger than " + std::to_string(MaxBytes) + " bytes";
  else
    S.Reason = ElfProblem(Bytes);
  if (!S.Reason.empty()) S.State = "refused";
  TStore::TLease Db = Store.Lease();
  Db->BeginWrite();
  try {
    const int64_t Waiting =
        std::stoll(Db->Query("SELECT COUNT(*) FROM submissions WHERE submitter = ?"
                             " AND state IN ('queued', 'judging')",
                             {Submitter})
                       .at(0)
                       .at(0)
                       .value());
    if (Waiting >= MAXWAITINGSUBMISSIONS) {
      Db->Rollback();
      S.State = "refused";
      S.Reason = std::to_string(Waiting) + " submissions of yours wait for a judge already";
      return S;
    }
    if (S.State == "queued") {
      std::vector<TDbValue> File;
      File.emplace_back(S.Sha256);
      File.emplace_back(static_cast<int64_t>(Bytes.size()));
      File.emplace_back(Base64Encode(Bytes));
      Db->Execute(
          "INSERT INTO submission_files (sha256, size, bytes) VALUES (?, ?, ?)"
          " ON CONFLICT (sha256) DO NOTHING",
          File);
    }
    const std::vector<TDbRow> Id = Db->Query(
        "INSERT INTO submissions (sha256, submitter, file_name, received, state, reason,"
        " attempts) VALUES (?, ?, ?, ?, ?, ?, 0) RETURNING id",
        {S.Sha256, Submitter, FileName, S.Received, S.State, S.Reason});
    Db->Commit();
    S.Id = std::stoll(Id.at(0).at(0).value());
  } catch (...) {
    Db->Rollback();
    throw;
  }
  return S;
}

std::vector<TSubmissionView> ListSubmissions(TDatabase& Db, const std::string& Submitter,
                                             std::optional<int64_t> Id) {
  std::string Sql =
      "SELECT s.id, s.sha256, s.submitter, s.file_name, s.received, s.state, s.reason,"
      " COALESCE(j.judge, s.holder), s.attempts, j.record FROM submissions s"
      " LEFT JOIN judged_records j ON j.submission_id = s.id WHERE 1 = 1";
  std::vector<TDbValue> Params;
  if (!Submitter.empty()) {
    Sql += " AND s.submitter = ?";
    Params.push_back(Submitter);
  }
  if (Id) {
    Sql += " AND s.id = ?";
    Params.push_back(*Id);
  }
  Sql += " ORDER BY s.id DESC LIMIT 1000";
  std::vector<TSubmissionView> Out;
  for (const TDbRow& R : Db.Query(Sql, Params)) {
    TSubmissionView S;
    S.Id = std::stoll(R[0].value());
    S.Sha256 = Text(R[1]);
    S.Submitter = Text(R[2]);
    S.FileName = Text(R[3]);
    S.Received = Text(R[4]);
    S.State = Text(R[5]);
    S.Reason = Text(R[6]);
    S.Judge = Text(R[7]);
    S.Attempts = std::stoi(R[8].value_or("0"));
    // Stored only after the strict reader took it, so it reads again.
    if (R[9]) S.Verdicts = JudgedRecordFromJson(*R[9]).Verdicts;
    Out.push_back(std::move(S));
  }
  return Out;
}

}  // namespace trelvik
