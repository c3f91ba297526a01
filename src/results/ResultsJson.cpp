// The run record as JSON: the line the program appends, and the canonical form the service keys
// records by. ResultsReader.cpp reads it back.

#include <nlohmann/json.hpp>

#include "base/Exceptions.h"
#include "results/ResultsFile.h"

namespace trelvik {
namespace {

// Insertion order, so a line reads in the order of the schema.
using json = nlohmann::ordered_json;

// An unset value becomes null and keeps its key. Apart from the seed of a conformance record, the
// reader refuses a record in which such a key is missing.
template <class T>
json Optional(const std::optional<T>& Value) {
  return Value ? json(*Value) : json(nullptr);
}

// The keys must match those FiguresFrom takes, name for name, since it refuses a missing key and
// an unknown one alike. The same shape serves each accuracy run, the worst figures and those of
// the data file.
json FiguresJson(const TAccuracyFiguresRecord& F) {
  return {{"blocks", F.Blocks},
          {"peak_error", F.PeakError},
          {"worst_position_mse", F.WorstPositionMSE},
          {"overall_mse", F.OverallMSE},
          {"worst_position_mean_error", F.WorstPositionMeanError},
          {"overall_mean_error", F.OverallMeanError},
          {"within", F.Within}};
}

json AccuracyJson(const TAccuracyRecord& A) {
  json Runs = json::array();
  for (const TAccuracyRunRecord& R : A.Runs)
    Runs.push_back({{"low", R.Low},
                    {"high", R.High},
                    {"negated", R.Negated},
                    {"figures", FiguresJson(R.Figures)}});
  // Without figures for a data file, "data" is null rather than left out, because AccuracyFrom
  // looks the key up without first asking whether it is there.
  return {{"runs", Runs},
          {"worst", FiguresJson(A.Worst)},
          {"all_zero_passed", A.AllZeroPassed},
          {"data", A.Data ? FiguresJson(*A.Data) : json(nullptr)}};
}

// TimingFrom recomputes the median from ns_per_block and checks that the interval holds it.
// Samples, median and interval must therefore come from one measurement, or the line written here
// cannot be read again.
json TimingJson(const TTimingRecord& T) {
  return {{"ns_per_block", T.NsPerBlock},
          {"median_ns", T.MedianNs},
          {"mad_ns", T.MadNs},
          {"interval",
           {{"low", T.IntervalLow}, {"high", T.IntervalHigh}, {"coverage", T.IntervalCoverage}}},
          {"median_cycles", Optional(T.MedianCycles)},
          {"rank", T.Rank},
          {"tie_with_previous", T.TieWithPrevious},
          {"p_with_previous", Optional(T.PWithPrevious)}};
}

json ConformanceJson(const TConformanceRecord& C) {
  // Stays null when no block failed, so that first_failing is present in either case, as
  // ConformanceFrom requires.
  json First = nullptr;
  if (C.FirstFailing)
    First = {{"coef", C.FirstFailing->Coef},
             {"quant", C.FirstFailing->Quant},
             {"expected", C.FirstFailing->Expected},
             {"got", C.FirstFailing->Got}};
  return {{"generator_version", C.GeneratorVersion},
          {"seed", Optional(C.Seed)},
          {"blocks", C.Blocks},
          {"differing_blocks", C.DifferingBlocks},
          {"peak_difference", C.PeakDifference},
          {"passed", C.Passed},
          {"first_failing", First}};
}

template <typename T>
json OrNull(const std::optional<T>& V) {
  return V ? json(*V) : json(nullptr);
}

// Row 0, set 0 and sample 0 are real values, so a field that does not apply is written as null and
// never as zero. The reader wants each of these keys to be present.
json FailureJson(const TFailureRecord& F) {
  return {{"test", F.Test},           {"data_file", OrNull(F.DataFile)},
          {"set", OrNull(F.Set)},     {"block", OrNull(F.Block)},
          {"row", OrNull(F.Row)},     {"column", OrNull(F.Column)},
          {"got", OrNull(F.Got)},     {"expected", OrNull(F.Expected)},
          {"input", OrNull(F.Input)}, {"command", OrNull(F.Command)}};
}

// Writes fields in two ways. Those in the first list are in each record, null when unset; those
// after it are added only when set, because the reader asks Has for them and would refuse null as
// the wrong type. A kernel with neither Score nor Timing thus has "score": null and no "timing" at
// all.
json KernelJson(const TKernelResult& K) {
  // TKernelResult holds no origin: it follows from PluginFile. An empty one gives "built-in" with
  // a null plugin_file, any other gives "plug-in" with the path, and KernelFrom checks that the
  // two agree.
  json J = {{"name", K.Name},
            {"origin", K.PluginFile.empty() ? "built-in" : "plug-in"},
            {"plugin_file", K.PluginFile.empty() ? json(nullptr) : json(K.PluginFile)},
            {"digit", K.Digit},
            {"passed", Optional(K.Passed)},
            {"failed_test", K.FailedTest},
            {"reason", K.Reason},
            {"score", Optional(K.Score)},
            {"ticks", Optional(K.Ticks)},
            {"ns_per_block", Optional(K.NsPerBlock)}};
  if (K.Accuracy) J["accuracy"] = AccuracyJson(*K.Accuracy);
  if (K.Timing) J["timing"] = TimingJson(*K.Timing);
  // This field and those below it are known to the reader from version 2 on. A run that sets one
  // under FormatVersion 1 would be refused for an unknown field.
  if (K.TimingChecks)
    J["timing_checks"] = {{"program_clock", K.TimingChecks->ProgramClock},
                          {"varied_inputs", K.TimingChecks->VariedInputs},
                          {"checked_calls", K.TimingChecks->CheckedCalls}};
  if (K.Conformance) J["conformance"] = ConformanceJson(*K.Conformance);
  if (K.SpeedupVsReference) J["speedup_vs_reference"] = *K.SpeedupVsReference;
  if (K.Failure) J["failure"] = FailureJson(*K.Failure);
  if (K.Confinement) {
    J["confinement"] = {{"namespaces", K.Confinement->Namespaces},
                        {"landlock", K.Confinement->Landlock},
                        {"seccomp", K.Confinement->Seccomp}};
    // The reader takes a missing job_object as false, so leaving it out loses nothing.
    if (K.Confinement->JobObject) J["confinement"]["job_object"] = true;
  }
  return J;
}

}  // namespace

// Each key written here has its counterpart in FromJson, which refuses keys it does not know. A
// new field therefore needs the reader changed along with it and the format version raised.
std::string ToJson(const TRunResult& Run) {
  const TCpuInfo& C = Run.Machine.Cpu;
  // Made an array from the start, so that a run without data files writes [] and not null, which
  // the reader would refuse. The same holds for the two arrays below.
  json DataFiles = json::array();
  for (const TDataFileInfo& D : Run.DataFiles)
    DataFiles.push_back(
        {{"name", D.Name}, {"size", D.Size}, {"sha256", D.Sha256}, {"sets", D.Sets}});
  json PluginFiles = json::array();
  for (const TPluginFileInfo& P : Run.PluginFiles)
    PluginFiles.push_back({{"path", P.Path}, {"sha256", P.Sha256}});
  json Kernels = json::array();
  for (const TKernelResult& K : Run.Kernels) Kernels.push_back(KernelJson(K));
  // The run's own version is written, not the constant, so a version 1 record that was read and is
  // written again stays version 1.
  json J = {{"format_version", Run.FormatVersion},
            {"kind", Run.Kind},
            {"time", Run.Time},
            {"program",
             {{"name", Run.Program.Name},
              {"version", Run.Program.Version},
              {"build",
               {{"compiler", Run.Program.Build.Compiler},
                {"compiler_settings", Run.Program.Build.CompilerSettings},
                {"flags", Run.Program.Build.Flags},
                {"build_type", Run.Program.Build.BuildType}}}}},
            {"machine",
             {{"host_name", Run.Machine.HostName},
              {"cpu",
               {{"vendor", C.Vendor},
                {"vendor_id", C.VendorId},
                {"family", C.Family},
                {"model", C.Model},
                {"stepping", C.Stepping},
                {"signature", C.Signature},
                {"brand", C.Brand},
                {"target", C.Target},
                {"instruction_support", C.InstructionSupport},
                {"features", C.Features},
                {"logical_cpus", C.LogicalCpus},
                {"cores", C.Cores},
                {"packages", C.Packages},
                {"clock_mhz", C.ClockMHz}}},
              {"os", Run.Machine.OS},
              {"kernel_version", Run.Machine.KernelVersion},
              {"architecture", Run.Machine.Architecture}}},
            {"data_files", DataFiles},
            {"plugin_files", PluginFiles},
            {"kernels", Kernels}};
  // The summary of the whole measurement, left out when there is none. It is apart from the
  // "timing" object inside a kernel's record.
  if (Run.Timing) {
    const TTimingSummary& T = *Run.Timing;
    J["timing"] = {{"repetitions", T.Repetitions},  {"alpha", T.Alpha},
                   {"cycles_label", T.CyclesLabel}, {"resolution", Optional(T.Resolution)},
                   {"warnings", T.Warnings},        {"notes", T.Notes}};
  }
  // The indent of -1 keeps the record on one line, and line breaks inside texts are escaped, so
  // ForEachRecordLine can split the file at line breaks. The false leaves letters outside ASCII as
  // UTF-8.
  return J.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Starts from ToJson's text, so bad bytes are already replaced and the second parse only reorders
// keys. For example, format_version opens the line, but data_files opens the canonical text.
std::string CanonicalJson(const TRunResult& Run) {
  // nlohmann::json keeps its keys in a std::map: sorted by byte.
  return nlohmann::json::parse(ToJson(Run)).dump();
}

}  // namespace trelvik
