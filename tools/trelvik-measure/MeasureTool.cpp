/*
 * Reads the measuring tool's command line, runs the command and returns its exit code.
 * RunMeasureTool hands diff and the server commands their raw arguments; for the others Parse
 * fills a TArgs that goes to Report or to Measure. Measure picks the kernels, loads both data
 * files, runs one of three measurements, prints its table and appends one record to the output
 * file. Accuracy and timing add the reference as a last row when it was not chosen, and take it
 * out again before the record is written.
 */
#include "MeasureTool.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>

#include "Conformance.h"
#include "Diff.h"
#include "Measurements.h"
#include "ProgressBar.h"
#include "Report.h"
#ifndef _WIN32
#include "Submit.h"
#include "Upload.h"
#endif
#include "accuracy/Accuracy.h"
#include "base/AtomicFile.h"
#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "benchmark/SpeedUp.h"
#include "catalog/KernelCatalog.h"
#include "catalog/KernelPatterns.h"
#include "registry/FunctionRegistry.h"
#include "results/MachineInfo.h"
#include "runner/client/PluginImage.h"
#include "server/Ranking.h"
#include "sysinfo/MachineDescription.h"
#include "validation/TestData.h"

namespace trelvik {
namespace {

// The help texts spell this name out as literals, so a new name has to be entered there as well.
constexpr const char* DefaultOutput = "IDCT_Measurement.jsonl";

const char* const ToolHelp =
    "Usage: trelvik-measure COMMAND [OPTIONS]\n"
    "Measurements beyond the score, and a report that compares machines.\n\n"
    "Commands:\n"
    "  accuracy   accuracy statistics (IEEE 1180 procedure) of the chosen kernels\n"
    "  timing     repeated-timing statistics of the chosen kernels, with ties\n"
    "  conformance  the chosen kernels against the reference on blocks a JPEG can carry\n"
    "  report     Markdown and HTML report over results files of several machines\n"
    "  diff       what changed between two results files, kernel by kernel, with the U test\n"
#ifdef _WIN32
    "  (upload, submit and status, which speak to a trelvik-server, are not part of the\n"
    "  Windows builds: send the results files from trelvik-measure on Linux)\n\n"
#else
    "  upload     results files to a trelvik-server\n"
    "  submit     a plug-in file to a trelvik-server's judges\n"
    "  status     the state and verdicts of your submissions\n\n"
#endif
    "trelvik-measure COMMAND --help tells more; trelvik-measure --version prints the version.\n"
    "Plug-ins are found as the program finds them ($TRELVIK_KERNEL_PATH, then the kernels\n"
    "folders); a refused plug-in file is named on standard error.\n"
    "Exit codes: 0 done, 1 a kernel's runner failed, a plug-in file was refused, no kernel\n"
    "matched or a file could not be read or written, 2 a usage error, 3 conformance --strict:\n"
    "a kernel failed, or diff --fail-above: a slow-down beyond it.\n";

const char* const AccuracyHelp =
    "Usage: trelvik-measure accuracy [--kernels=PATTERN] [--blocks=N] [--output=FILE]\n"
    "Runs every chosen kernel in a runner process on the procedure's random blocks (N per\n"
    "range and sign, default 10000) and on the benchmark data file beside the program, prints\n"
    "its figures against the limits (1, 0.06, 0.02, 0.015, 0.0015) and appends one record to\n"
    "FILE (default "
    "IDCT_Measurement.jsonl"
    ").\n"
    "  --kernels=PATTERN  shell wildcards, several separated by commas (default: all kernels);\n"
    "                     one that matches no kernel is named, none matching is an error\n";

const char* const TimingHelp =
    "Usage: trelvik-measure timing [--kernels=PATTERN] [--repetitions=N] [--output=FILE]\n"
    "Repeats every chosen kernel's timing job N times (default 10), the kernels interleaved,\n"
    "each in a runner process; prints median ns/block, spread, 95% interval of the median and\n"
    "the ranking with its ties (Mann-Whitney U, 5%), reference cycles, the speed-up against\n"
    "the reference with its interval (the reference is timed as the yardstick when PATTERN\n"
    "leaves it out), warns of conditions that spoil timings, and appends one record to FILE\n"
    "(default "
    "IDCT_Measurement.jsonl"
    ").\n"
    "  --kernels=PATTERN  shell wildcards, several separated by commas (default: all kernels);\n"
    "                     one that matches no kernel is named, none matching is an error\n";

const char* const ConformanceHelp =
    "Usage: trelvik-measure conformance [--kernels=PATTERN] [--blocks=N] [--seed=S] [--strict]\n"
    "                                   [--output=FILE]\n"
    "Runs every chosen kernel in a runner process against the reference on N blocks (default\n"
    "100000) that a real 8-bit JPEG can carry: quantised forward DCTs of 8-bit pixel blocks\n"
    "(noise, saturated black and white patterns, basis functions, edges, flat areas, ramps)\n"
    "under the standard luminance and chrominance tables of every quality 1..100, the tables\n"
    "of the data files beside the program, and tables drawn from the whole 8-bit range (every\n"
    "step 1..255, flat, sparse, mixed, standard tables nudged by 1 to 3 steps). The seed is\n"
    "drawn for each run and printed; --seed=S makes the same blocks again. A kernel passes\n"
    "when every sample is within 1 of the reference's. Prints a table, appends one record to\n"
    "FILE (default "
    "IDCT_Measurement.jsonl"
    ") and writes each failing kernel's first failing block\n"
    "beside FILE as NAME.conformance-block.txt, a one-set data file for\n"
    "trelvik-kernel compare NAME FILE.\n"
    "  --kernels=PATTERN  shell wildcards, several separated by commas (default: all kernels)\n"
    "  --strict           exit with 3 when a kernel failed (else the verdicts leave it 0)\n"
    "Exit codes: 0 measured (with --strict: and every kernel passed), 1 a kernel's runner\n"
    "failed, a plug-in file was refused or a file could not be read or written, 2 a usage\n"
    "error, 3 with --strict: a kernel failed.\n";

const char* const ReportHelp =
    "Usage: trelvik-measure report FILE... [--markdown=OUT.md] [--html=OUT.html]\n"
    "Reads results files (.jsonl) of one or several machines and writes a Markdown table\n"
    "(kernels by machines: verdict, score, ns/block) and a self-contained HTML page (machines\n"
    "side by side, ns/block charts with confidence intervals, the accuracy table coloured by\n"
    "the limits). Without --markdown the table goes to standard output.\n";

// One struct serves all the commands that go through Parse, so it holds fields the running command
// may not read.
struct TArgs {
  std::string Command;
  std::vector<std::string> Files;
  std::string Kernels = "*";
  std::string Output = DefaultOutput;
  std::string Markdown, Html;
  // The commands count different things with it: accuracy takes it per range and sign, conformance
  // as the total.
  int Blocks = 0;                // 0: the command's default
  std::optional<uint64_t> Seed;  // drawn for the run when not given
  uint32_t Repetitions = 10;
  bool Strict = false;
  bool Help = false;
};

// Matches only the NAME=VALUE form and leaves Out alone otherwise, which lets Parse try one option
// after another on its own fields. "--kernels=" gives an empty value; a bare "--kernels" does not
// match and ends as an unknown option.
bool Value(const std::string& Arg, const char* Name, std::string& Out) {
  const std::string Prefix = std::string(Name) + "=";
  if (Arg.rfind(Prefix, 0) != 0) return false;
  Out = Arg.substr(Prefix.size());
  return true;
}

long Number(const std::string& Text, const char* Option) {
  char* End = nullptr;
  const long N = std::strtol(Text.c_str(), &End, 10);
  // A number too large for strtol comes back as LONG_MAX and falls to the range test, so errno is
  // not needed. The upper bound also lets callers cast the result to int or uint32_t without loss.
  if (Text.empty() || *End != '\0' || N < 1 || N > 1000000)
    throw EConvertError(std::string(Option) + ": \"" + Text +
                        "\" is not a count from 1 to 1000000");
  return N;
}

uint64_t Seed(const std::string& Text) {
  char* End = nullptr;
  // strtoull sets errno on overflow but never clears it, so a value left by an earlier call would
  // make a good seed look too large.
  errno = 0;
  // strtoull takes a minus sign and wraps the value, turning "-1" into 2^64 - 1, hence the test of
  // the first character below. Unlike Number, 0 is accepted.
  const unsigned long long N = std::strtoull(Text.c_str(), &End, 10);
  // The record keeps it as a JSON integer.
  if (Text.empty() || Text[0] == '-' || *End != '\0' || errno == ERANGE || N > INT64_MAX)
    throw EConvertError("--seed: \"" + Text + "\" is not a whole number from 0 to " +
                        std::to_string(INT64_MAX));
  return N;
}

// Raises EConvertError with the usage error.
TArgs Parse(const std::vector<std::string>& Args) {
  TArgs A;
  if (Args.empty()) throw EConvertError("no command");
  A.Command = Args[0];
  // When an option is repeated the last one wins, while file arguments add up. What starts with
  // "--" and matches nothing is an error; a word with a single dash, other than -h, is taken as a
  // file.
  for (size_t I = 1; I < Args.size(); ++I) {
    const std::string& Arg = Args[I];
    std::string V;
    if (Arg == "--help" || Arg == "-h")
      A.Help = true;
    else if (Arg == "--strict")
      A.Strict = true;
    else if (Value(Arg, "--kernels", A.Kernels))
      continue;
    else if (Value(Arg, "--output", A.Output))
      continue;
    else if (Value(Arg, "--markdown", A.Markdown))
      continue;
    else if (Value(Arg, "--html", A.Html))
      continue;
    else if (Value(Arg, "--blocks", V))
      A.Blocks = static_cast<int>(Number(V, "--blocks"));
    else if (Value(Arg, "--seed", V))
      A.Seed = Seed(V);
    else if (Value(Arg, "--repetitions", V))
      A.Repetitions = static_cast<uint32_t>(Number(V, "--repetitions"));
    else if (Arg.rfind("--", 0) == 0)
      throw EConvertError("unknown option " + Arg);
    else
      A.Files.push_back(Arg);
  }
  // A request for help needs no file, since the help text is printed instead of a report.
  if (A.Command == "report" && A.Files.empty() && !A.Help)
    throw EConvertError("report needs at least one results file");
  if (A.Command != "report" && !A.Files.empty())
    throw EConvertError("unexpected argument " + A.Files.front());
  if (A.Command != "conformance" && (A.Strict || A.Seed))
    throw EConvertError(std::string(A.Strict ? "--strict" : "--seed") +
                        " is an option of conformance only");
  return A;
}

std::string ProgramDir() {
  return ProgramDirectory(ProgramFileName());
}

// The kernels of the program's catalog, in the selection list's order, that the patterns
// choose. A refused plug-in (then Refused is set) and a pattern that matches nothing are named
// on Err; no kernel chosen at all is an error.
std::vector<TMeasureKernel> ChosenKernels(const std::string& RunnerPath,
                                          const std::string& Patterns, std::ostream& Err,
                                          bool& Refused) {
  TCatalogSources Sources = CatalogSourcesFromEnvironment();
  Sources.RunnerPath = RunnerPath;
  TKernelCatalog Catalog = ListKernelCatalog(BuiltInKernels(), Sources);
  for (const std::string& Problem : Catalog.Problems) Err << "trelvik-measure: " << Problem << "\n";
  // Set before the patterns are applied, so a refused plug-in file counts even when the patterns
  // would not have chosen a kernel from it.
  Refused = !Catalog.Problems.empty();
  // The tool's own registry, sorted as the program's selection list is.
  TFunctionRegistry Registry;
  // The entries are moved out, so Catalog.Kernels must not be read after this line.
  Registry.FunctionArray = std::move(Catalog.Kernels);
  Registry.SortFunctionArray();
  const std::vector<std::string> List = SplitKernelPatterns(Patterns);
  const TKernelChoice Choice = ChooseKernels(Registry.FunctionArray, List);
  // Callers can count on at least one kernel, since an empty choice raises here. A pattern without
  // a match beside others that did match is only a warning.
  if (Choice.Kernels.empty()) throw Exception(NoKernelMatches(List));
  for (const std::string& Warning : Choice.Warnings())
    Err << "trelvik-measure: " << Warning << "\n";
  std::vector<TMeasureKernel> Chosen;
  for (const TFunctionEntry& E : Choice.Kernels) Chosen.push_back({E.FunctionName, E.PluginFile});
  return Chosen;
}

// The built-in reference kernel (a plug-in may carry a kernel of the same name).
template <class TKernel>
bool IsTheReference(const TKernel& K) {
  // A template because it is asked both about kernels to be run and about their results; either
  // type has a Name and a PluginFile.
  return K.Name == REFERENCEKERNELNAME && K.PluginFile.empty();
}

// Format must hold exactly one conversion, for a double; the result is cut at 63 characters.
std::string Fmt(const char* Format, double Value) {
  char Text[64];
  std::snprintf(Text, sizeof Text, Format, Value);
  return Text;
}

// Yardstick: the reference's row when it was measured only to be shown beside the others, or
// null.
void PrintAccuracy(const std::vector<TKernelResult>& Results, const TKernelResult* Yardstick,
                   std::ostream& Out) {
  Out << "kernel                                   peak  pos.MSE      MSE pos.mean     mean  zero"
         "  within  data MSE\n";
  Out << "limits                                      1   0.0600   0.0200   0.0150   0.0015\n";
  for (const TKernelResult& R : Results) {
    char Name[64];
    // The name is padded to 38 characters but not cut, so a longer one shifts its row and stays
    // readable.
    std::snprintf(Name, sizeof Name, "%-38s", R.Name.c_str());
    Out << Name;
    if (!R.Accuracy) {
      Out << "  failed: " << R.Reason << "\n";
      continue;
    }
    const TAccuracyFiguresRecord& W = R.Accuracy->Worst;
    // The verdict needs both conditions: a kernel with every figure inside the limits but a
    // non-zero sample in an all-zero block shows FAIL and then NO. The yardstick is recognised by
    // its address, so the pointer must refer to an element of this same vector.
    Out << Fmt("%6.0f", W.PeakError) << Fmt("%9.4f", W.WorstPositionMSE)
        << Fmt("%9.4f", W.OverallMSE) << Fmt("%9.4f", W.WorstPositionMeanError)
        << Fmt("%9.5f", W.OverallMeanError) << (R.Accuracy->AllZeroPassed ? "    ok" : "  FAIL")
        << (W.Within && R.Accuracy->AllZeroPassed ? "     yes" : "      NO")
        << (R.Accuracy->Data ? Fmt("%10.4f", R.Accuracy->Data->OverallMSE) : "")
        << (&R == Yardstick ? "  (reference, shown for comparison)" : "") << "\n";
  }
  Out << "within: every figure inside the limits above and the all-zero blocks all zero (IEEE "
         "1180)\n";
  // Applies to the reference whether it was chosen or only added as the yardstick.
  for (const TKernelResult& R : Results)
    if (IsTheReference(R) && R.Accuracy && !(R.Accuracy->Worst.Within && R.Accuracy->AllZeroPassed))
      Out << "note: the reference itself is outside those limits, so a kernel that computes its "
             "samples\n      exactly shows NO there too; validation asks only for samples within "
             "1 of it\n";
}

// The ranks among the chosen kernels alone when the reference was only their yardstick: the
// record leaves the yardstick out, so a report or the leaderboard reading it ranks without it,
// and the table and the record must give the rank they give. The yardstick gets no rank.
void RankWithoutYardstick(std::vector<TKernelResult>& Results, size_t Yardstick, double Alpha) {
  // Timed keeps the result index for each entry of Samples, because failed kernels and the
  // yardstick leave gaps. With four results, of which 1 failed and 3 is the yardstick, Timed is
  // {0, 2}, and a ranking entry with Index 1 means Results[2].
  std::vector<size_t> Timed;
  std::vector<std::vector<double>> Samples;
  for (size_t I = 0; I < Results.size(); ++I)
    if (I != Yardstick && Results[I].Timing) {
      Timed.push_back(I);
      Samples.push_back(Results[I].Timing->NsPerBlock);
    }
  const TRanking Ranking = RankByMedian(Samples, Alpha);
  const std::vector<int> Ranks = RankNumbers(Ranking);
  for (size_t I = 0; I < Ranking.Entries.size(); ++I) {
    TTimingRecord& T = *Results[Timed[Ranking.Entries[I].Index]].Timing;
    T.Rank = Ranks[I];
    T.TieWithPrevious = Ranking.Entries[I].TieWithPrevious;
    // The first entry has nobody before it, so its p stays empty instead of carrying a number that
    // no test produced.
    T.PWithPrevious = I ? std::optional<double>(Ranking.Entries[I].P) : std::nullopt;
  }
  if (std::optional<TTimingRecord>& T = Results[Yardstick].Timing) {
    // PrintTiming shows a rank of 0 as "-".
    T->Rank = 0;
    T->TieWithPrevious = false;
    T->PWithPrevious.reset();
  }
}

// Yardstick: the reference when it was timed only to compare the chosen kernels with, or null.
void PrintTiming(const std::vector<TKernelResult>& Results, const TTimingSummary& S,
                 const TKernelResult* Yardstick, std::ostream& Out) {
  // These point into Results, which must not change while the table is printed. Kernels without a
  // timing are listed after the table.
  std::vector<const TKernelResult*> Ranked;
  for (const TKernelResult& R : Results)
    if (R.Timing) Ranked.push_back(&R);
  // Sorted by median and not by rank, because the yardstick's rank of 0 would put it first
  // whatever its speed. Equal medians keep the order they came in.
  std::stable_sort(Ranked.begin(), Ranked.end(),
                   [](auto* A, auto* B) { return A->Timing->MedianNs < B->Timing->MedianNs; });
  // Searched among the timed kernels only, so a reference that failed or was not run leaves "-" in
  // the whole speed-up column.
  const auto Ref = std::find_if(Ranked.begin(), Ranked.end(),
                                [](const TKernelResult* R) { return IsTheReference(*R); });
  Out << "rank kernel                                 ns/block      MAD   95% CI of median"
         "     cycles  speed-up [interval]           p\n";
  // With too few runs neither figure exists: [min, max] of fewer than 6 runs covers less than
  // 95 %, and two kernels of n runs each can never differ at the U test's level when 2 / (2n
  // choose n) is above it (n below 4 at 5 %). Showing them would claim an interval and a tie.
  const auto Runs = [](const TKernelResult* R) { return R->Timing->NsPerBlock.size(); };
  const auto CanSeparate = [&](const TKernelResult* A, const TKernelResult* B) {
    // The smallest two-sided p is 2 / (N + M choose N). Three runs each give 2/20 = 0.1, too large
    // for a level of 0.05, and four give 2/70 = 0.029, which is enough. The logarithms of lgamma
    // avoid factorials that would overflow with many runs.
    const double N = static_cast<double>(Runs(A)), M = static_cast<double>(Runs(B));
    return 2 / std::exp(std::lgamma(N + M + 1) - std::lgamma(N + 1) - std::lgamma(M + 1)) <=
           S.Alpha;
  };
  bool TooFew = false;
  for (size_t I = 0; I < Ranked.size(); ++I) {
    const TKernelResult* R = Ranked[I];
    const TTimingRecord& T = *R->Timing;
    // The range from the smallest to the largest of 5 runs covers the median with 1 - 2/2^5 =
    // 93.75%, that of 6 runs with 96.875%, so 6 is the least that shows an interval.
    const bool Interval = T.IntervalCoverage >= 0.95;
    // The first row has no kernel before it to be compared with, so its rank is shown however few
    // the runs are.
    const bool Tested = I == 0 || CanSeparate(Ranked[I - 1], R);
    TooFew = TooFew || !Interval || !Tested;
    std::string Speedup = "-";
    if (Ref != Ranked.end()) {
      if (const std::optional<TSpeedUp> X = SpeedUpOver(T.NsPerBlock, (*Ref)->Timing->NsPerBlock))
        Speedup = FormatSpeedUp(*X);
    }
    char Line[320];
    char Ci[48] = "                   -";
    if (Interval) std::snprintf(Ci, sizeof Ci, "[%8.3f, %8.3f]", T.IntervalLow, T.IntervalHigh);
    const bool Tie = Tested && T.TieWithPrevious;
    // The strings from to_string and Fmt are temporaries that live until this whole call ends.
    // Moving a c_str() into a variable beforehand would leave it dangling.
    std::snprintf(
        Line, sizeof Line, "%-4s %-36s %10.3f %8.3f %s %10s  %-22s %8s %s%s\n",
        Tested && T.Rank > 0 ? std::to_string(T.Rank).c_str() : "-", R->Name.c_str(), T.MedianNs,
        T.MadNs, Ci, T.MedianCycles ? Fmt("%.2f", *T.MedianCycles).c_str() : "unknown",
        Speedup.c_str(), Tested && T.PWithPrevious ? Fmt("%.2g", *T.PWithPrevious).c_str() : "",
        Tie ? "tie" : "", R == Yardstick ? (Tie ? " (yardstick)" : "(yardstick)") : "");
    Out << Line;
  }
  if (TooFew)
    Out << "note: " << S.Repetitions
        << " repetition(s): too few for the median's interval (6 or more) or for the U test to "
           "rank\n      kernels apart (4 or more); \"-\" marks what they cannot give, the order "
           "is by median\n      alone (--repetitions=10 gives both)\n";
  for (const TKernelResult& R : Results)
    if (!R.Timing) Out << "-    " << R.Name << "  failed: " << R.Reason << "\n";
  Out << "cycles: " << S.CyclesLabel << "\n";
  // Resolution is a fraction, so 0.0123 is printed as 1.23%.
  if (S.Resolution)
    Out << "resolution: " << Fmt("%.2f", 100 * *S.Resolution)
        << "% (the smallest step the U test called significant)\n";
  else
    Out << "resolution: none (no step was significant)\n";
  for (const std::string& W : S.Warnings) Out << "warning: " << W << "\n";
  for (const std::string& N : S.Notes) Out << "note: " << N << "\n";
}

int Measure(const TArgs& A, std::ostream& Out, std::ostream& Err) {
  const std::string RunnerPath = DefaultRunnerPath();
  bool Refused = false;
  // Comes before the data files are loaded, so patterns that match nothing end the command without
  // reading them.
  const std::vector<TMeasureKernel> Chosen = ChosenKernels(RunnerPath, A.Kernels, Err, Refused);
  const std::string ValidatePath = ProgramDir() + "/" + VALIDATEDATAFILENAME;
  const std::string BenchmarkPath = ProgramDir() + "/" + BENCHMARKDATAFILENAME;
  // Filled by the calls that load the sets, and written to the record below, so that a result can
  // be tied to the data it was measured on.
  TDataFileDigest ValidateDigest, BenchmarkDigest;
  const TTestDataArray Validate = LoadTestDataFile(ValidatePath, &ValidateDigest);
  const TTestDataArray Benchmark = LoadTestDataFile(BenchmarkPath, &BenchmarkDigest);
  // An empty file would time no block and record an infinite figure as a measurement.
  for (const auto& [Path, Sets] :
       {std::pair{&ValidatePath, &Validate}, {&BenchmarkPath, &Benchmark}})
    if (Sets->empty()) throw Exception("\"" + *Path + "\": " + NODATASETS);
  // Setup holds only a pointer to Data, so Data must stay alive until the last measurement is
  // over.
  const TRunnerData Data(Validate, Benchmark);
  TMeasureSetup Setup{&Data, RunnerPath, ProgressBar(A.Command.c_str())};
  // Said once: every runner of a run is alike, and what one lacks, all do.
  Setup.Note = [&Err, Said = false](const std::string& Note) mutable {
    if (!std::exchange(Said, true)) Err << "note: the kernel runner " << Note << "\n";
  };

  TRunResult Run;
  Run.Kind = "measurement";
  Run.Program = DescribeProgram();
  Run.Machine = MachineRecord(DescribeMachine());
  Run.DataFiles = {{VALIDATEDATAFILENAME, ValidateDigest.Size, ValidateDigest.Sha256,
                    static_cast<int64_t>(Validate.size())},
                   {BENCHMARKDATAFILENAME, BenchmarkDigest.Size, BenchmarkDigest.Sha256,
                    static_cast<int64_t>(Benchmark.size())}};
  // Several chosen kernels can come from one plug-in file, which is described once and found again
  // by its path. Built-in kernels have no file and add nothing.
  for (const TMeasureKernel& K : Chosen)
    if (!K.PluginFile.empty() &&
        std::none_of(Run.PluginFiles.begin(), Run.PluginFiles.end(),
                     [&](const TPluginFileInfo& P) { return P.Path == K.PluginFile; }))
      Run.PluginFiles.push_back(
          DescribePluginFile(K.PluginFile, PluginImage(K.PluginFile)->Sha256));

  if (A.Command == "accuracy") {
    // The reference's own row is shown beside the chosen kernels', measured when the pattern
    // leaves it out and then kept out of the record.
    std::vector<TMeasureKernel> Measured = Chosen;
    const bool AddReference =
        std::none_of(Chosen.begin(), Chosen.end(), [](const auto& K) { return IsTheReference(K); });
    // Added at the end, because the lines below take the last result for the reference's row.
    if (AddReference) Measured.push_back({REFERENCEKERNELNAME, ""});
    std::vector<TKernelResult> Results =
        MeasureAccuracyOf(Measured, Setup, A.Blocks ? A.Blocks : ACCURACYBLOCKSPERRUN);
    // Printing comes before the pop, since the yardstick pointer refers to the element that the
    // pop destroys.
    PrintAccuracy(Results, AddReference ? &Results.back() : nullptr, Out);
    if (AddReference) Results.pop_back();
    Run.Kernels = std::move(Results);
  } else if (A.Command == "conformance") {
    TConformanceSetup Conformance;
    if (A.Blocks) Conformance.Blocks = static_cast<size_t>(A.Blocks);
    // The optional tells a missing seed from a given 0, so --seed=0 repeats its blocks like any
    // other seed.
    Conformance.Seed = A.Seed ? *A.Seed : DrawConformanceSeed();
    // Printed before the kernels run, so the seed is known even when the run ends with an error.
    Out << "seed " << Conformance.Seed << " (the same blocks again: --seed=" << Conformance.Seed
        << ")\n";
    // The default output has no directory part and gives "", which means the current directory;
    // "out/run.jsonl" gives "out".
    Conformance.BlockFileDirectory = std::filesystem::path(A.Output).parent_path().string();
    // The validation sets come first, so the numbering of the data tables starts with theirs.
    std::vector<TTestData> Both(Validate.begin(), Validate.end());
    Both.insert(Both.end(), Benchmark.begin(), Benchmark.end());
    std::vector<TConformanceFinding> Findings;
    Run.Kernels = MeasureConformanceOf(Chosen, Setup, Conformance, DataFileTables(Both), Findings);
    PrintConformance(Run.Kernels, Findings, ProgramDir(), Out);
  } else {
    // Speed-ups need the reference's time: when the pattern leaves it out it is timed all the
    // same, interleaved with the others, shown as the yardstick and kept out of the record.
    std::vector<TMeasureKernel> Timed = Chosen;
    const bool AddYardstick =
        std::none_of(Chosen.begin(), Chosen.end(), [](const auto& K) { return IsTheReference(K); });
    if (AddYardstick) Timed.push_back({REFERENCEKERNELNAME, ""});
    TTimingSummary Summary;
    // The steps after this depend on their order. AddSpeedups needs the reference's row, the ranks
    // are redone before the table is printed so that table and record agree, and the yardstick is
    // dropped only when nothing points to it any more.
    std::vector<TKernelResult> Results = MeasureTimingOf(Timed, Setup, A.Repetitions, Summary);
    AddSpeedups(Results, REFERENCEKERNELNAME);
    if (AddYardstick) RankWithoutYardstick(Results, Results.size() - 1, Summary.Alpha);
    Run.Timing = Summary;
    PrintTiming(Results, Summary, AddYardstick ? &Results.back() : nullptr, Out);
    if (AddYardstick) Results.pop_back();
    Run.Kernels = std::move(Results);
  }
  // Taken after the measurement, so the record carries the time it ended.
  Run.Time = CurrentTimeIso8601();
  // Written before the exit code is worked out, so a run with failed kernels is recorded too,
  // together with their reasons.
  AppendResults(A.Output, Run);
  Out << "appended to " << A.Output << "\n";
  const bool AllDone = std::all_of(Run.Kernels.begin(), Run.Kernels.end(),
                                   [](const TKernelResult& K) { return K.Reason.empty(); });
  // A refused plug-in file: the run did its work, but not on every kernel it was given.
  if (!AllDone || Refused) return 1;
  // Reached only when every kernel ran and no plug-in file was refused, so exit code 1 takes
  // precedence over the 3 of --strict.
  const bool AnyFailed = std::any_of(Run.Kernels.begin(), Run.Kernels.end(), [](const auto& K) {
    return K.Conformance && !K.Conformance->Passed;
  });
  return A.Strict && AnyFailed ? 3 : 0;
}

int Report(const TArgs& A, std::ostream& Out) {
  // All the files are read before anything is written, so an error while reading leaves existing
  // reports as they were.
  std::vector<TRunResult> Runs;
  for (const std::string& F : A.Files)
    for (TRunResult& R : ReadResults(F)) Runs.push_back(std::move(R));
  const TReportData Data = CollectReport(Runs);
  const std::string Markdown = MarkdownReport(Data);
  // Decided by --markdown alone: with only --html given, the Markdown table still goes to Out.
  if (A.Markdown.empty())
    Out << Markdown;
  else
    WriteFileAtomically(A.Markdown, Markdown);
  if (!A.Html.empty()) WriteFileAtomically(A.Html, HtmlReport(Data));
  return 0;
}

}  // namespace

int RunMeasureTool(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  TArgs A;
  try {
    if (!Args.empty() && (Args[0] == "--help" || Args[0] == "-h")) {
      Out << ToolHelp;
      return 0;
    }
    // Accepted only as the sole argument. After a command, Parse refuses it as an unknown option.
    if (Args.size() == 1 && Args[0] == "--version") {
      Out << VersionLine("trelvik-measure") << "\n";
      return 0;
    }
    // Handed over before Parse, which knows --markdown only with a file name and would refuse the
    // bare flag that diff takes.
    if (!Args.empty() && Args[0] == "diff") return RunDiff(Args, Out, Err);
#ifdef _WIN32
    if (!Args.empty() && (Args[0] == "upload" || Args[0] == "submit" || Args[0] == "status")) {
      Err << "trelvik-measure: " << Args[0]
          << " is not part of the Windows builds: it speaks to a trelvik-server, which "
             "trelvik-measure on Linux does (the results files are the same)\n";
      return 2;
    }
#else
    if (!Args.empty() && Args[0] == "upload") return RunUpload(Args, Out, Err);
    if (!Args.empty() && Args[0] == "submit") return RunSubmit(Args, Out, Err);
    if (!Args.empty() && Args[0] == "status") return RunStatus(Args, Out, Err);
#endif
    // Parsing comes before the help is looked at, so a wrong option ends with a usage error even
    // beside --help.
    A = Parse(Args);
  } catch (const EConvertError& E) {
    Err << "trelvik-measure: " << E.Message() << "\n" << ToolHelp;
    return 2;
  }
  // This choice doubles as the list of known commands, with null for an unknown one. A new command
  // needs an entry here and also a branch of its own in Measure, whose last branch treats whatever
  // reaches it as timing.
  const char* Help = A.Command == "accuracy"      ? AccuracyHelp
                     : A.Command == "timing"      ? TimingHelp
                     : A.Command == "conformance" ? ConformanceHelp
                     : A.Command == "report"      ? ReportHelp
                                                  : nullptr;
  if (!Help) {
    Err << "trelvik-measure: unknown command " << A.Command << "\n" << ToolHelp;
    return 2;
  }
  if (A.Help) {
    Out << Help;
    return 0;
  }
  // Separate from the block above because the outcome differs: a usage error prints the help and
  // returns 2, while an error during the work prints only its message and returns 1.
  try {
    return A.Command == "report" ? Report(A, Out) : Measure(A, Out, Err);
  } catch (const std::exception& E) {
    Err << "trelvik-measure: " << E.what() << "\n";
    return 1;
  }
}

}  // namespace trelvik
