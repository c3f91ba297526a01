/*
 * Stores the records that judges post and builds the verified ranking from them. A posted record
 * is checked for signature, form and lease, then kept as its exact bytes together with one row per
 * verdict, all in one transaction. The ranking reads only those rows, never the record's JSON, so
 * whatever it needs must be written by InsertKernels. Timings pass between the two as text,
 * written by SamplesText and read back by Samples.
 */
#include "server/JudgedRecords.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "base/Ed25519.h"
#include "base/Exceptions.h"
#include "base/Sha256.h"
#include "benchmark/Statistics.h"
#include "results/JudgedRecord.h"
#include "results/ResultsFile.h"
#include "server/RecordRows.h"
#include "server/Store.h"

namespace trelvik {
namespace {

// The kernel of the hidden run that a verdict names: a plug-in's kernel, never a built-in one
// of the same name.
const TKernelResult* HiddenKernel(const TJudgedRecord& R, const std::string& Name) {
  if (!R.Hidden) return nullptr;
  for (const TKernelResult& K : R.Hidden->Kernels)
    if (K.Name == Name && !K.PluginFile.empty()) return &K;
  return nullptr;
}

std::string SamplesText(const std::optional<TTimingRecord>& T) {
  if (!T) return "";
  std::string S;
  char Buffer[40];
  for (const double V : T->NsPerBlock) {
    // 17 significant digits bring back the same double when read again, so speed-ups computed from
    // the stored text equal those from the record. For example, 0.1 is written as
    // 0.10000000000000001.
    std::snprintf(Buffer, sizeof Buffer, "%.17g", V);
    S += (S.empty() ? "" : " ") + std::string(Buffer);
  }
  return S;
}

// The inverse of SamplesText. NULL and empty text both give no samples, and reading stops at the
// first piece that is not a number.
std::vector<double> Samples(const std::optional<std::string>& Text) {
  std::vector<double> Out;
  if (!Text) return Out;
  std::istringstream In(*Text);
  for (double V; In >> V;) Out.push_back(V);
  return Out;
}

// Must run inside the caller's transaction, so that a record is never stored with only some of its
// verdicts. Without a hidden run the machine, target, brand and samples stay empty.
void InsertKernels(TDatabase& Db, int64_t Job, const TJudgedRecord& R, const std::string& Judge) {
  std::string Machine, Target, Brand, Reference;
  if (R.Hidden) {
    Machine = RecordMachineId(*R.Hidden, Judge);
    Target = R.Hidden->Machine.Cpu.Target;
    Brand = R.Hidden->Machine.Cpu.Brand;
    for (const TKernelResult& K : R.Hidden->Kernels)
      if (K.Name == REFERENCEKERNELNAME && K.PluginFile.empty()) Reference = SamplesText(K.Timing);
  }
  for (size_t I = 0; I < R.Verdicts.size(); ++I) {
    const TJudgedVerdict& V = R.Verdicts[I];
    // May be null when the hidden run has no plug-in kernel of that name; the verdict is still
    // stored, with empty samples.
    const TKernelResult* K = HiddenKernel(R, V.Name);
    Db.Execute(
        "INSERT INTO judged_kernels (submission_id, position, name, passed, reason, machine_id,"
        " target, brand, samples, reference_samples) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {Job, static_cast<int64_t>(I), V.Name, static_cast<int64_t>(V.Passed), V.Reason, Machine,
         Target, Brand, K ? SamplesText(K->Timing) : std::string(), Reference});
  }
}

}  // namespace

TRecordAnswer StoreJudgedRecord(TStore& Store, const TJudgeInfo& Judge, int64_t Job,
                                const std::string& Body, const std::string& Signature) {
  std::string PublicKey, RawSignature;
  // The signature is verified over the raw body before any of it is parsed, so JSON not signed by
  // this judge never reaches the parser.
  if (!Base64Decode(Judge.PublicKey, PublicKey) || !Base64Decode(Signature, RawSignature) ||
      !Ed25519Verify(PublicKey, Body, RawSignature))
    return {TRecordOutcome::BadSignature,
            "the record's signature is not judge " + Judge.Name + "'s over these bytes"};
  TJudgedRecord Record;
  try {
    Record = JudgedRecordFromJson(Body);
  } catch (const Exception& E) {
    return {TRecordOutcome::Malformed, E.Message()};
  }
  // A valid signature does not tie the record to this address: the job and judge named inside must
  // match the path and the caller too.
  if (Record.Job != Job || Record.Judge != Judge.Name)
    return {TRecordOutcome::Malformed,
            "the record is not judge " + Judge.Name + "'s of job " + std::to_string(Job)};
  const std::string Sha = Sha256Hex(Body);
  TStore::TLease Db = Store.Lease();
  // The write transaction opens before the first read, so the checks below and the writes that
  // depend on them belong to the same transaction.
  Db->BeginWrite();
  try {
    const std::vector<TDbRow> Job_ =
        Db->Query("SELECT state, holder, sha256 FROM submissions WHERE id = ?", {Job});
    TRecordAnswer Answer;
    if (Job_.empty()) {
      Answer = {TRecordOutcome::NoSuchJob, "no job " + std::to_string(Job)};
    } else if (const std::vector<TDbRow> Have =
                   Db->Query("SELECT sha256 FROM judged_records WHERE submission_id = ?", {Job});
               !Have.empty()) {
      // The hash is of the whole body, so a record that differs only in spacing counts as a
      // different one and is turned away.
      Answer = Have[0][0].value() == Sha
                   ? TRecordAnswer{TRecordOutcome::Duplicate, ""}
                   : TRecordAnswer{TRecordOutcome::JudgedAlready,
                                   "job " + std::to_string(Job) + " is judged already"};
    } else if (Job_[0][0].value_or("") != "judging" || Job_[0][1].value_or("") != Judge.Name) {
      Answer = {TRecordOutcome::NotHolder,
                "judge " + Judge.Name + " does not hold the lease of job " + std::to_string(Job)};
    } else if (Job_[0][2].value_or("") != Record.SubmissionSha256) {
      Answer = {TRecordOutcome::Malformed, "the record names another submission's file"};
    } else {
      Db->Execute(
          "INSERT INTO judged_records (submission_id, judge, received, sha256, signature, record)"
          " VALUES (?, ?, ?, ?, ?, ?)",
          {Job, Judge.Name, CurrentTimeIso8601(), Sha, Signature, Body});
      InsertKernels(*Db, Job, Record, Judge.Name);
      // The state change commits together with the record, so a job does not appear judged without
      // one. Clearing lease_expires ends the lease.
      Db->Execute(
          "UPDATE submissions SET state = ?, reason = ?, lease_expires = NULL WHERE id = ?",
          {std::string(Record.Refused.empty() ? "judged" : "refused"), Record.Refused, Job});
      Answer = {TRecordOutcome::Stored, ""};
    }
    // Rejected records come through here as well, having written nothing. If the commit itself
    // throws, the handler below rolls back and passes the error on.
    Db->Commit();
    return Answer;
  } catch (...) {
    Db->Rollback();
    throw;
  }
}

// Works in two passes: the rows are first sorted into failures and figures per target, kernel and
// machine, then each kernel's figures are combined and ranked. A target whose kernels all failed
// still gets its class, with nothing ranked.
std::vector<TVerifiedClass> VerifiedBoard(TDatabase& Db) {
  std::map<std::string, TVerifiedClass> Classes;
  // Per class and kernel, the latest judged run on each judge's machine.
  std::map<std::string, std::map<std::string, TBoardEntry>> Entries;
  std::map<std::string, std::map<std::string, std::map<std::string, TMachineFigure>>> Figures;
  for (const TDbRow& R :
       Db.Query("SELECT k.name, s.sha256, j.judge, k.machine_id, k.brand, k.target, s.id,"
                " s.submitter, k.passed, k.reason, k.samples, k.reference_samples, j.received"
                " FROM judged_kernels k JOIN submissions s ON s.id = k.submission_id"
                " JOIN judged_records j ON j.submission_id = k.submission_id"
                " ORDER BY s.id, k.position")) {
    const std::string Name = R[0].value(), Sha = R[1].value(), Judge = R[2].value();
    const std::string Machine = R[3].value_or(""), Brand = R[4].value_or("");
    const std::string Target = R[5].value_or("");
    const int64_t Submission = std::stoll(R[6].value());
    TVerifiedClass& C = Classes[Target];
    C.Target = Target;
    const std::vector<double> Kernel = Samples(R[10]), Reference = Samples(R[11]);
    // Recomputed from the stored samples at each call. Kernel and reference come from the same
    // record, so a speed-up compares timings of one judged run.
    const std::optional<TSpeedUp> Speedup = SpeedUpOver(Kernel, Reference);
    // Columns arrive as text, hence the comparison with "1". A kernel that passed but has no
    // usable timing is listed as failed, with a substitute reason if none was stored.
    if (R[8].value() != "1" || !Speedup) {
      C.Failed.push_back({Name, Sha, Judge, Machine, Brand, R[7].value(),
                          R[9].value().empty() ? "no timing on the hidden data" : R[9].value(),
                          Submission});
      continue;
    }
    // The file's hash is part of the key, so two plug-ins that use the same kernel name stay
    // separate entries, while the same file submitted twice shares one.
    const std::string Key = "plug-in:" + Sha + ":" + Name;
    TBoardEntry& E = Entries[Target][Key];
    E.Kernel = Name;
    E.KernelKey = Key;
    E.Origin = "plug-in";
    E.PluginSha256 = Sha;
    E.Target = Target;
    E.Validated = E.Conformant = E.Checked = E.Trusted = true;
    TMachineFigure F;
    F.MachineId = Machine;
    F.Brand = Brand;
    F.Uploader = Judge;
    F.Trusted = true;
    F.RunId = Submission;
    F.Time = R[12].value();
    F.Samples = Kernel;
    F.MedianNs = Median(Kernel);
    F.Speedup = Speedup;
    // Relies on the query's order by submission id: if submissions 4 and 9 carry the same file and
    // both pass on one machine, 9 is read last and its figure stays.
    Figures[Target][Key][Machine] = std::move(F);  // a later submission's run replaces it
  }
  std::vector<TVerifiedClass> Out;
  for (auto& [Target, C] : Classes) {
    for (auto& [Key, E] : Entries[Target]) {
      std::vector<TSpeedUp> Each;
      for (auto& [Machine, F] : Figures[Target][Key]) {
        // The speed-up is copied out before F is moved away on the next line. Each machine counts
        // once: five runs on one and one run on another give two values to combine.
        Each.push_back(*F.Speedup);
        E.Machines.push_back(std::move(F));
      }
      E.Speedup = GeometricMeanSpeedUp(Each);
      C.Ranked.push_back(std::move(E));
    }
    RankBoardEntries(C.Ranked);
    Out.push_back(std::move(C));
  }
  return Out;
}

// The inner join needs the judge's row for the public key; without it the result is empty, just as
// for a job that has no record.
std::optional<TStoredJudgedRecord> JudgedRecordOf(TDatabase& Db, int64_t Job) {
  const std::vector<TDbRow> R = Db.Query(
      "SELECT r.record, r.signature, r.judge, j.public_key, r.received FROM judged_records r"
      " JOIN judges j ON j.name = r.judge WHERE r.submission_id = ?",
      {Job});
  if (R.empty()) return std::nullopt;
  return TStoredJudgedRecord{R[0][0].value(), R[0][1].value(), R[0][2].value(), R[0][3].value(),
                             R[0][4].value()};
}

}  // namespace trelvik
