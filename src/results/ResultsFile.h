#pragma once
// Machine-readable results: one JSON object per run, one run per line (JSON Lines), appended
// to a results file beside the run's log. The records carry what a reader on another machine
// needs to compare runs: the program and build, the machine, the data files by content hash,
// the plug-in files, and per kernel its record. docs/results.schema.json describes the format.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trelvik {

// Bumped when a field changes meaning, goes away or is added: the reader refuses fields it does
// not know, so a record with new fields must say it is of a newer version. It reads every
// version from 1 up. Version 2 added timing_checks, conformance and speedup_vs_reference.
inline constexpr int RESULTSFORMATVERSION = 2;

struct TBuildInfo {
  std::string Compiler;          // SystemInfoCompiler
  std::string CompilerSettings;  // SystemInfoCompilerSettings, "R- Q- O+"
  std::string Flags;             // the compiler flags of the build
  std::string BuildType;         // CMake's build type
};

struct TProgramInfo {
  std::string Name;     // the program file's name
  std::string Version;  // "major.minor.release"
  TBuildInfo Build;
};

struct TCpuInfo {
  std::string Vendor;    // VendorStr of CPU.Vendor, "Intel"
  std::string VendorId;  // leaf 0's 12 characters, "GenuineIntel"
  int Family = 0;        // effective family and model
  int Model = 0;
  int Stepping = 0;
  uint32_t Signature = 0;  // EAX of leaf 1
  std::string Brand;       // empty when the processor has no brand string
  std::string Target;      // ZorvexTargetStr of ZorvexTarget
  // The extensions the program may use (CPU.InstructionSupport), and every feature bit the
  // processor reports in CPUID leaves 1, 7 and 0x80000001, by name.
  std::vector<std::string> InstructionSupport;
  std::vector<std::string> Features;
  int LogicalCpus = 0;
  int Cores = 0;
  int Packages = 0;
  double ClockMHz = 0;
};

struct TMachineInfo {
  std::string HostName;
  TCpuInfo Cpu;
  std::string OS;             // SystemInfoWindows
  std::string KernelVersion;  // uname's release
  std::string Architecture;   // uname's machine
};

struct TDataFileInfo {
  std::string Name;  // the file's name, no directory
  int64_t Size = 0;
  std::string Sha256;  // 64 lower-case hexadecimal digits
  int64_t Sets = 0;
};

struct TPluginFileInfo {
  std::string Path;
  std::string Sha256;
};

// The figures of one set of blocks, as TAccuracyFigures holds them.
struct TAccuracyFiguresRecord {
  int64_t Blocks = 0;
  int PeakError = 0;
  double WorstPositionMSE = 0;
  double OverallMSE = 0;
  double WorstPositionMeanError = 0;
  double OverallMeanError = 0;
  bool Within = false;  // every figure within its limit
};

struct TAccuracyRunRecord {
  int Low = 0;
  int High = 0;
  bool Negated = false;
  TAccuracyFiguresRecord Figures;
};

struct TAccuracyRecord {
  std::vector<TAccuracyRunRecord> Runs;
  TAccuracyFiguresRecord Worst;
  bool AllZeroPassed = false;
  std::optional<TAccuracyFiguresRecord> Data;  // on the benchmark data file's sets
};

struct TTimingRecord {
  std::vector<double> NsPerBlock;  // one per repetition
  double MedianNs = 0;
  double MadNs = 0;
  double IntervalLow = 0;  // the confidence interval of the median
  double IntervalHigh = 0;
  double IntervalCoverage = 0;
  std::optional<double> MedianCycles;
  int Rank = 0;  // 1 for the fastest; kernels tied with the one before share its rank
  bool TieWithPrevious = false;
  std::optional<double> PWithPrevious;  // the U test against the kernel ranked before
};

// Which of the checks that keep a kernel from faking its time applied to a timed run: only a
// run with all of them can rank.
// The walls the kernel's runner ran behind: its namespaces and its seccomp filter as the system
// showed them to the program, its file system rules as the runner said (nothing outside it
// shows them); on Windows the job object the program made for it, as the system showed it (no
// restricted token or AppContainer yet: those are left for later).
struct TConfinementRecord {
  bool Namespaces = false;
  bool Landlock = false;
  bool Seccomp = false;
  bool JobObject = false;  // written only when set, so a Linux record reads as before
};

struct TTimingChecks {
  bool ProgramClock = false;  // timed by the program's own clock, not the runner's claim
  bool VariedInputs = false;  // coefficients varied from a seed drawn for the run
  int64_t CheckedCalls = 0;   // calls checked against the reference after the run
};

// The first block on which a kernel differed from the reference by more than 1.
struct TConformanceBlock {
  std::array<int, 64> Coef{};  // the quantised coefficients, in the kernel's order
  std::array<int, 64> Quant{};
  std::array<int, 64> Expected{};  // the reference's samples
  std::array<int, 64> Got{};
};

// The kernel against the reference on blocks a real 8-bit JPEG can carry.
struct TConformanceRecord {
  int GeneratorVersion = 0;  // which generator made the blocks
  int64_t Blocks = 0;
  int64_t DifferingBlocks = 0;  // blocks with a sample more than 1 from the reference
  int PeakDifference = 0;
  bool Passed = false;  // every sample within 1 of the reference
  std::optional<TConformanceBlock> FirstFailing;
  // The seed they were made from (--seed repeats the run); unknown in records of generator 1.
  std::optional<int64_t> Seed;
};

// What a failed validation test found, as the failure message says it. Null fields do not apply
// to the kind of failure (a call that failed has no sample, a data set has no block file).
struct TFailureRecord {
  int Test = 0;                         // 1..7
  std::optional<std::string> DataFile;  // the data file of the failing set
  std::optional<int64_t> Set;           // its index, from 0
  std::optional<std::string> Block;     // the one-set file the test's own block was written to
  std::optional<int> Row;               // the first differing sample or changed input, from 0
  std::optional<int> Column;
  std::optional<int> Got;              // the kernel's sample, or the changed input's new value
  std::optional<int> Expected;         // the reference's sample, or the input as it was given
  std::optional<std::string> Input;    // "coefficients" or "quantisation values"
  std::optional<std::string> Command;  // the command that shows the failing block
};

// One kernel's record. A Bench Test holds one per report line, so a name repeats.
struct TKernelResult {
  std::string Name;
  std::string PluginFile;  // empty: a built-in kernel
  std::string Digit;       // the alignment digit, "0".."F", or "?" when unknown
  std::optional<bool> Passed;
  int FailedTest = 0;  // 1..7, 0 when none is known
  std::string Reason;
  std::optional<double> Score;
  std::optional<std::array<int64_t, 2>> Ticks;  // both timed runs, nanoseconds
  std::optional<double> NsPerBlock;
  std::optional<TAccuracyRecord> Accuracy;
  std::optional<TTimingRecord> Timing;
  std::optional<TTimingChecks> TimingChecks;  // on a record of a timed run
  std::optional<TConformanceRecord> Conformance;
  std::optional<double> SpeedupVsReference;       // the reference's time over this kernel's
  std::optional<TFailureRecord> Failure;          // a failed validation's findings
  std::optional<TConfinementRecord> Confinement;  // a kernel that ran in a runner
};

// What a repeated-timing measurement says of itself as a whole.
struct TTimingSummary {
  int Repetitions = 0;
  double Alpha = 0.05;
  std::string CyclesLabel;
  std::optional<double> Resolution;  // the smallest relative step called significant
  std::vector<std::string> Warnings;
  std::vector<std::string> Notes;
};

struct TRunResult {
  int FormatVersion = RESULTSFORMATVERSION;
  std::string Kind;  // "validation", "benchmark", "benchtest" or "measurement"
  std::string Time;  // ISO 8601, UTC: "2024-05-01T12:34:56Z"
  TProgramInfo Program;
  TMachineInfo Machine;
  std::vector<TDataFileInfo> DataFiles;
  std::vector<TPluginFileInfo> PluginFiles;
  std::vector<TKernelResult> Kernels;
  std::optional<TTimingSummary> Timing;
};

// One line of JSON, no line break inside. A text that is not valid UTF-8 (a kernel name from a
// plug-in, say) has its bad bytes replaced by U+FFFD rather than the run lost.
std::string ToJson(const TRunResult& Run);
// The record's canonical form: keys sorted, no white space, numbers as ToJson prints them. Two
// uploads of one record give the same text, so its SHA-256 names the record.
std::string CanonicalJson(const TRunResult& Run);
// The one strict reader of run records. Raises Exception "Results: <reason>" on anything that
// is not a run of a known format version, naming the field ("run.kernels[0].score"): not JSON,
// a key twice in one object, text that is not UTF-8, a field missing, unknown, of the wrong
// type or out of range, a text too long, a kind or format version not known.
TRunResult FromJson(const std::string& Line);

// Appends Run as one line to the file at Path, under the file's lock, by replacing the file
// atomically, so a reader sees every earlier line or the old file, never half a line.
void AppendResults(const std::string& Path, const TRunResult& Run);
// Calls Record with the number (from 1) and text of each line of JSON Lines Content that is not
// blank, a CR before the line break dropped.
void ForEachRecordLine(const std::string& Content,
                       const std::function<void(int, const std::string&)>& Record);
// Every run of the file, in order; empty lines are skipped. Raises EFOpenError when the file
// cannot be read and Exception "<Path>:<line>: <reason>" at the first line that is not a run.
std::vector<TRunResult> ReadResults(const std::string& Path);
// The same, each run with the number of its line in the file.
std::vector<std::pair<int, TRunResult>> ReadNumberedResults(const std::string& Path);

// The SHA-256 of the file's content as 64 lower-case hexadecimal digits. Raises EFOpenError
// "Cannot open file ..." when it cannot be read.
std::string Sha256OfFile(const std::string& Path);

// The results file beside a log: the log's name with ".jsonl" in place of its extension.
std::string ResultsFileNameFor(const std::string& LogFileName);

// Nanoseconds per block of a timed run: Ticks at Frequency over BlocksPerRun kernel calls.
double NsPerBlock(int64_t Ticks, int64_t Frequency, double BlocksPerRun);

// The current time as ISO 8601 in UTC, whole seconds.
std::string CurrentTimeIso8601();

}  // namespace trelvik
