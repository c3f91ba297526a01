/*
 * Judges one submitted plug-in and builds its record. JudgeSubmission lists the plug-in's kernels,
 * puts them through RunOn on the published and then on the hidden data, and turns each pair of
 * results into a verdict. RunOn validates, checks conformance and times, in that order, in lists
 * that share one index per kernel. A failed test does not stop the later ones; FailureOf picks the
 * first failure afterwards. Redact has to run before the hidden run is moved into the record.
 */
#include "Judging.h"

#include <openssl/rand.h>

#include <algorithm>

#include "Conformance.h"
#include "Measurements.h"
#include "base/Exceptions.h"
#include "catalog/KernelCatalog.h"
#include "idct/ReferenceKernel.h"
#include "results/MachineInfo.h"
#include "runner/client/KernelRunner.h"
#include "runner/client/PluginImage.h"
#include "server/Ranking.h"
#include "sysinfo/MachineDescription.h"
#include "validation/Validation.h"

namespace trelvik {
namespace {

uint64_t SecretNumber() {
  uint64_t N = 0;
  // RAND_bytes returns 1 on success. On any other result N could still be 0, the state the
  // published run uses, so the judging ends with an exception instead.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&N), sizeof N) != 1)
    throw Exception("no random bytes for the hidden run");
  return N;
}

// The seven tests of one kernel in a runner of its own. Random: the generator's state at the
// start (0 as the program has it for the published data; a secret one for the hidden data).
void ValidateKernel(const TMeasureKernel& K, const TJudgeData& D, const TRunnerData& Data,
                    const TMeasureSetup& Setup, uint32_t Random, TKernelResult& R) {
  TRunnerOptions Options;
  Options.RunnerPath = Setup.RunnerPath;
  Options.KernelName = K.Name;
  Options.PluginFile = K.PluginFile;
  Options.Limits.RequireConfinement = Setup.RequireConfinement;
  TKernelRunner Runner(Data, Options);
  R.Digit = std::string(1, Runner.Digit());
  TRandomGenerator Generator{Random};
  // Generator, Failure and Runner are handed over by address in C, so they have to live until
  // Validate returns.
  TValidationFailure Failure;
  TValidationContext C;
  C.Calls = &Runner;
  C.Reference = InverseDCT_Ref_Pas_1_a;
  C.ValidateData = &D.Validate;
  C.BenchmarkData = &D.Benchmark;
  C.Random = &Generator;
  C.Failure = &Failure;
  R.Passed = Validate(C);
  // Passed is an optional: left unset it means that validation gave no result, and FailureOf
  // counts that as a failure too.
  if (!*R.Passed) {
    R.FailedTest = Failure.ValidateNo;
    // Gives "Validate3: text" when test 3 failed with a reason, and plain "Validate3" without one.
    R.Reason = "Validate" + std::to_string(Failure.ValidateNo) +
               (Failure.Reason.empty() ? "" : ": " + Failure.Reason);
  }
}

// The timing's warnings and notes travel beside the run, because JudgeSubmission files them under
// the record's machine state.
struct TDataRun {
  TRunResult Run;
  std::vector<std::string> Warnings, Notes;
};

TDataRun RunOn(const TJudgeData& D, bool Hidden, const std::vector<TMeasureKernel>& Kernels,
               const std::string& PluginPath, const std::string& Sha256,
               const TJudgingSetup& Setup) {
  // Validation, conformance and timing of this run share this one TRunnerData; M points to it, so
  // it has to outlive them.
  const TRunnerData Data(D.Validate, D.Benchmark);
  TMeasureSetup M;
  M.Data = &Data;
  M.RunnerPath = Setup.RunnerPath;
  M.RequireConfinement = Setup.RequireConfinement;
  TDataRun Out;
  TRunResult& Run = Out.Run;
  Run.Kind = "measurement";
  Run.Program = DescribeProgram();
  Run.Machine = MachineRecord(DescribeMachine());
  Run.DataFiles = D.Files;
  Run.PluginFiles.push_back(DescribePluginFile(PluginPath, Sha256));

  std::vector<TMeasureKernel> Timed = Kernels;
  Timed.push_back({REFERENCEKERNELNAME, ""});
  for (const TMeasureKernel& K : Timed) {
    TKernelResult& R = Run.Kernels.emplace_back();
    R.Name = K.Name;
    R.PluginFile = K.PluginFile;
  }
  // The hidden run draws a new generator state for each kernel; the cast keeps the low 32 bits of
  // the number.
  for (size_t I = 0; I < Kernels.size(); ++I)
    ValidateKernel(Kernels[I], D, Data, M, Hidden ? static_cast<uint32_t>(SecretNumber()) : 0,
                   Run.Kernels[I]);

  TConformanceSetup Conformance;
  Conformance.Blocks = Setup.ConformanceBlocks;
  Conformance.Seed = DrawConformanceSeed();
  Conformance.BlockFileDirectory = Setup.WorkFolder;
  std::vector<TTestData> Both(D.Validate.begin(), D.Validate.end());
  Both.insert(Both.end(), D.Benchmark.begin(), D.Benchmark.end());
  std::vector<TConformanceFinding> Findings;
  const std::vector<TKernelResult> Conformant =
      MeasureConformanceOf(Kernels, M, Conformance, DataFileTables(Both), Findings);
  for (size_t I = 0; I < Kernels.size(); ++I) {
    Run.Kernels[I].Conformance = Conformant[I].Conformance;
    // The first reason stays: one left by validation is not overwritten here, nor by the timing
    // below.
    if (!Conformant[I].Reason.empty() && Run.Kernels[I].Reason.empty())
      Run.Kernels[I].Reason = "conformance: " + Conformant[I].Reason;
  }

  // Called after validation and conformance, so that their own load is over when the machine is
  // checked. An empty function means no wait.
  if (Setup.BeforeTiming) Setup.BeforeTiming();
  TTimingSummary Summary;
  std::vector<TKernelResult> Times = MeasureTimingOf(Timed, M, Setup.Repetitions, Summary);
  // The speedups are relative to the entry of this name, so the reference has to be among the
  // timed kernels.
  AddSpeedups(Times, REFERENCEKERNELNAME);
  for (size_t I = 0; I < Timed.size(); ++I) {
    TKernelResult& R = Run.Kernels[I];
    R.Timing = Times[I].Timing;
    R.TimingChecks = Times[I].TimingChecks;
    R.NsPerBlock = Times[I].NsPerBlock;
    R.SpeedupVsReference = Times[I].SpeedupVsReference;
    // Validation has already set the digit of the submitted kernels; the reference was not
    // validated and gets its digit from the timing.
    if (R.Digit.empty()) R.Digit = Times[I].Digit;
    if (!Times[I].Reason.empty() && R.Reason.empty()) R.Reason = "timing: " + Times[I].Reason;
  }
  Run.Timing = Summary;
  Out.Warnings = Summary.Warnings;
  Out.Notes = Summary.Notes;
  Run.Time = CurrentTimeIso8601();
  return Out;
}

// Empty when the kernel passed everything on that data; else what failed first.
std::string FailureOf(const TKernelResult& R) {
  // The order is that of the tests, so a kernel that failed several is reported for the earliest.
  // An unset optional counts as a failure. The speed itself is not judged: a kernel slower than
  // the reference still passes. Each text starts with the kind and a space, which JudgeSubmission
  // relies on to cut off the rest.
  if (!R.Passed || !*R.Passed) return "validation (" + R.Reason + ")";
  if (!R.Conformance) return "conformance (" + R.Reason + ")";
  if (!R.Conformance->Passed)
    return "conformance (" + std::to_string(R.Conformance->DifferingBlocks) + " of " +
           std::to_string(R.Conformance->Blocks) + " blocks differ)";
  if (!R.Timing || !R.TimingChecks) return "timing (" + R.Reason + ")";
  return "";
}

// Takes out of the hidden run what would show its data: failing blocks, the test's findings,
// reasons that may name a block or a data set.
void Redact(TRunResult& Run) {
  for (TKernelResult& K : Run.Kernels) {
    K.Failure.reset();
    if (K.Conformance) K.Conformance->FirstFailing.reset();
    // Example: "Validate4: " and its details become "failed Validate4"; a conformance or timing
    // reason becomes the general sentence.
    if (!K.Reason.empty())
      K.Reason = K.Passed && !*K.Passed ? "failed Validate" + std::to_string(K.FailedTest)
                                        : "failed on the hidden data";
  }
}

}  // namespace

TJudgeData LoadJudgeData(const std::string& Folder) {
  TJudgeData D;
  TDataFileDigest V, B;
  D.Validate = LoadTestDataFile(Folder + "/" + VALIDATEDATAFILENAME, &V);
  D.Benchmark = LoadTestDataFile(Folder + "/" + BENCHMARKDATAFILENAME, &B);
  // Size and digest are filled in by the same load that gives the data; the last number is the
  // count of data sets in the file.
  D.Files = {{VALIDATEDATAFILENAME, V.Size, V.Sha256, static_cast<int64_t>(D.Validate.size())},
             {BENCHMARKDATAFILENAME, B.Size, B.Sha256, static_cast<int64_t>(D.Benchmark.size())}};
  return D;
}

std::string HiddenReason(const std::string& What) {
  return "failed " + What + " on the hidden data";
}

// Setup.Published and Setup.Hidden are dereferenced without a test, so both have to be set. A
// plug-in without a usable kernel gives a record with Refused and no verdicts; an exception from a
// runner or the loader of kernels is not caught here.
TJudgedRecord JudgeSubmission(int64_t Job, const std::string& PluginPath, const std::string& Sha256,
                              const TJudgingSetup& Setup) {
  TJudgedRecord Record;
  Record.Job = Job;
  Record.SubmissionSha256 = Sha256;
  // The listing, in a confined runner: the plug-in alone is searched.
  TCatalogSources Sources;
  Sources.RunnerPath = Setup.RunnerPath;
  Sources.Search.KernelPath = PluginPath;
  Sources.Search.ProgramDir = Setup.WorkFolder + "/none";
  Sources.Search.DataHome = Setup.WorkFolder + "/none";
  Sources.Search.CurrentDir = Setup.WorkFolder;
  Sources.RequireConfinement = Setup.RequireConfinement;
  const TKernelCatalog Catalog = ListKernelCatalog(BuiltInKernels(), Sources);
  std::vector<TMeasureKernel> Kernels;
  // Built-in kernels have no plug-in file and are left out, so that just the submitted ones are
  // judged.
  for (const TFunctionEntry& E : Catalog.Kernels)
    if (!E.PluginFile.empty()) Kernels.push_back({E.FunctionName, E.PluginFile});
  if (Kernels.empty()) {
    std::string Why;
    for (const std::string& P : Catalog.Problems) {
      // The listing names the job's own path; the contestant knows their file by its name.
      const std::string Shown =
          P.rfind(PluginPath, 0) == 0 ? "the file" + P.substr(PluginPath.size()) : P;
      Why += (Why.empty() ? "" : "; ") + Shown;
    }
    Record.Refused = Why.empty() ? "the file holds no kernel" : Why;
    return Record;
  }
  TDataRun Published = RunOn(*Setup.Published, false, Kernels, PluginPath, Sha256, Setup);
  TDataRun Hidden = RunOn(*Setup.Hidden, true, Kernels, PluginPath, Sha256, Setup);
  for (size_t I = 0; I < Kernels.size(); ++I) {
    TJudgedVerdict V;
    V.Name = Kernels[I].Name;
    const std::string OnPublished = FailureOf(Published.Run.Kernels[I]);
    std::string OnHidden = FailureOf(Hidden.Run.Kernels[I]);
    // "conformance (3 of 500 blocks differ)" becomes "conformance". For a kernel that passed, find
    // gives npos and the empty text stays empty.
    OnHidden = OnHidden.substr(0, OnHidden.find(' '));  // the kind alone: never where
    if (!OnPublished.empty())
      V.Reason = "failed " + OnPublished + " on the published data";
    else if (!OnHidden.empty())
      V.Reason = HiddenReason(OnHidden);
    V.Passed = V.Reason.empty();
    Record.Verdicts.push_back(std::move(V));
  }
  Redact(Hidden.Run);
  Record.MachineState.Warnings = Hidden.Warnings;
  Record.MachineState.Notes = Hidden.Notes;
  // The hidden run's warnings come first; one that both runs gave is listed once.
  for (const std::string& W : Published.Warnings)
    if (std::find(Record.MachineState.Warnings.begin(), Record.MachineState.Warnings.end(), W) ==
        Record.MachineState.Warnings.end())
      Record.MachineState.Warnings.push_back(W);
  // The runs are moved from here on, so the verdicts and the redaction have to be finished by now.
  Record.Published = std::move(Published.Run);
  Record.Hidden = std::move(Hidden.Run);
  return Record;
}

}  // namespace trelvik
