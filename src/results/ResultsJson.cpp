// The run record to and from JSON. Reading is strict about what it needs and names the field it
// found wanting, since the files come from other machines and other people's runs.

#include <nlohmann/json.hpp>

#include "base/Exceptions.h"
#include "results/ResultsFile.h"

namespace trelvik {
namespace {

// Insertion order, so a line reads in the order of the schema.
using json = nlohmann::ordered_json;

// Ends the read by throwing. Being noreturn, it lets a check stand as a plain if with no else
// branch after it. FromJson builds its result locally, so a failure hands the caller no
// half-filled run.
[[noreturn]] void Fail(const std::string& Reason) {
  throw Exception("Results: " + Reason);
}

// An absent value is written as null under its key rather than left out, because Field() treats a
// missing key as an error and OptionalNumber() maps null back to nullopt.
template <class T>
json Optional(const std::optional<T>& Value) {
  return Value ? json(*Value) : json(nullptr);
}

// Shared by the runs, the worst case and the data entry of an accuracy record. FiguresFrom() asks
// for these same seven keys, so a key renamed or dropped here has to change there too.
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
  // Starts as an explicit array: a default json is null, and with no runs it would be written as
  // null, which Array() refuses on reading.
  json Runs = json::array();
  for (const TAccuracyRunRecord& R : A.Runs)
    Runs.push_back({{"low", R.Low},
                    {"high", R.High},
                    {"negated", R.Negated},
                    {"figures", FiguresJson(R.Figures)}});
  // A braced list of pairs that begin with a string becomes a JSON object. Missing data figures
  // are written as null, since the reader requires the key.
  return {{"runs", Runs},
          {"worst", FiguresJson(A.Worst)},
          {"all_zero_passed", A.AllZeroPassed},
          {"data", A.Data ? FiguresJson(*A.Data) : json(nullptr)}};
}

// The three flat interval members are grouped under one nested object here, and TimingFrom()
// spreads them out again.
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

json KernelJson(const TKernelResult& K) {
  // Origin has no member of its own; it follows from PluginFile. An empty name gives "built-in"
  // with a null plugin_file, while "x.so" gives "plug-in" with "x.so". KernelFrom() rebuilds
  // PluginFile from the pair.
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
  // Unlike the optional values above, these two sections are left out when absent. KernelFrom()
  // tests for the key, and a null under it would fail as not being an object.
  if (K.Accuracy) J["accuracy"] = AccuracyJson(*K.Accuracy);
  if (K.Timing) J["timing"] = TimingJson(*K.Timing);
  return J;
}

// --- Reading: each helper names the field it looks at, with the path to it. ---

const json& Field(const json& Object, const char* Key, const std::string& Where) {
  // Checked before the lookup, because find() on a non-object just returns end() and the error
  // would then speak of a missing field instead of the wrong type.
  if (!Object.is_object()) Fail(Where + " is not an object");
  const auto It = Object.find(Key);
  if (It == Object.end()) Fail("missing field \"" + Where + "." + Key + "\"");
  // The result refers into the caller's document, so it must not outlive that document.
  return *It;
}

// Gives the quoted full path for messages: "run.machine" and "os" become "run.machine.os" in
// quotes.
std::string Name(const std::string& Where, const char* Key) {
  return "\"" + Where + "." + Key + "\"";
}

std::string String(const json& O, const char* Key, const std::string& Where) {
  const json& V = Field(O, Key, Where);
  if (!V.is_string()) Fail("field " + Name(Where, Key) + " is not a string");
  return V.get<std::string>();
}

bool Bool(const json& O, const char* Key, const std::string& Where) {
  const json& V = Field(O, Key, Where);
  if (!V.is_boolean()) Fail("field " + Name(Where, Key) + " is not true or false");
  return V.get<bool>();
}

// Takes signed and unsigned JSON integers but no floating-point form: 12 passes, while 12.0 is
// refused even though its value is whole.
int64_t Integer(const json& O, const char* Key, const std::string& Where) {
  const json& V = Field(O, Key, Where);
  if (!V.is_number_integer()) Fail("field " + Name(Where, Key) + " is not an integer");
  return V.get<int64_t>();
}

int Int(const json& O, const char* Key, const std::string& Where) {
  const int64_t V = Integer(O, Key, Where);
  // The range is tested while the value still has 64 bits. 2147483648 is refused here, where the
  // bare cast would not keep its value.
  if (V < INT32_MIN || V > INT32_MAX) Fail("field " + Name(Where, Key) + " is out of range");
  return static_cast<int>(V);
}

// Takes the value itself and its finished path, so that array elements, which have no key, can be
// checked as well. An integer such as 3 is accepted and becomes 3.0.
double Number(const json& V, const std::string& What) {
  if (!V.is_number()) Fail("field \"" + What + "\" is not a number");
  return V.get<double>();
}

double Number(const json& O, const char* Key, const std::string& Where) {
  return Number(Field(O, Key, Where), Where + "." + Key);
}

// Optional means that the value may be null, not that the key may be missing: Field() still fails
// on a missing key, and a string or boolean fails in Number().
std::optional<double> OptionalNumber(const json& O, const char* Key, const std::string& Where) {
  const json& V = Field(O, Key, Where);
  if (V.is_null()) return std::nullopt;
  return Number(V, Where + "." + Key);
}

// An empty array is accepted. The reference points into the document, and the elements are still
// unchecked, so callers test the type of each one as they read it.
const json& Array(const json& O, const char* Key, const std::string& Where) {
  const json& V = Field(O, Key, Where);
  if (!V.is_array()) Fail("field " + Name(Where, Key) + " is not an array");
  return V;
}

std::vector<std::string> Strings(const json& O, const char* Key, const std::string& Where) {
  std::vector<std::string> Out;
  for (const json& V : Array(O, Key, Where)) {
    if (!V.is_string()) Fail("field " + Name(Where, Key) + " holds a non-string");
    Out.push_back(V.get<std::string>());
  }
  return Out;
}

// Builds the path of an element, counted from 0: At("run", "kernels", 2) gives run.kernels[2].
// Passed on as Where, it makes a nested error read like run.kernels[2].timing.rank.
std::string At(const std::string& Where, const char* Key, size_t Index) {
  return Where + "." + Key + "[" + std::to_string(Index) + "]";
}

TAccuracyFiguresRecord FiguresFrom(const json& J, const std::string& W) {
  TAccuracyFiguresRecord F;
  F.Blocks = Integer(J, "blocks", W);
  F.PeakError = Int(J, "peak_error", W);
  F.WorstPositionMSE = Number(J, "worst_position_mse", W);
  F.OverallMSE = Number(J, "overall_mse", W);
  F.WorstPositionMeanError = Number(J, "worst_position_mean_error", W);
  F.OverallMeanError = Number(J, "overall_mean_error", W);
  F.Within = Bool(J, "within", W);
  return F;
}

TAccuracyRecord AccuracyFrom(const json& J, const std::string& W) {
  TAccuracyRecord A;
  const json& Runs = Array(J, "runs", W);
  for (size_t I = 0; I < Runs.size(); ++I) {
    // Named once per element and reused for its fields, so an error in the second run ends in
    // runs[1].low or runs[1].figures.blocks.
    const std::string RW = At(W, "runs", I);
    A.Runs.push_back({Int(Runs[I], "low", RW), Int(Runs[I], "high", RW),
                      Bool(Runs[I], "negated", RW),
                      FiguresFrom(Field(Runs[I], "figures", RW), RW + ".figures")});
  }
  A.Worst = FiguresFrom(Field(J, "worst", W), W + ".worst");
  A.AllZeroPassed = Bool(J, "all_zero_passed", W);
  // The key has to be there; null leaves Data empty, and anything else must be a full set of
  // figures.
  if (const json& D = Field(J, "data", W); !D.is_null()) A.Data = FiguresFrom(D, W + ".data");
  return A;
}

TTimingRecord TimingFrom(const json& J, const std::string& W) {
  TTimingRecord T;
  const json& Samples = Array(J, "ns_per_block", W);
  // Indexed rather than a range loop so that a bad sample can be reported by its position.
  for (size_t I = 0; I < Samples.size(); ++I)
    T.NsPerBlock.push_back(Number(Samples[I], At(W, "ns_per_block", I)));
  T.MedianNs = Number(J, "median_ns", W);
  T.MadNs = Number(J, "mad_ns", W);
  // No type check is needed at this point: the Number() calls below go through Field(), which
  // refuses an interval that is not an object.
  const json& Interval = Field(J, "interval", W);
  T.IntervalLow = Number(Interval, "low", W + ".interval");
  T.IntervalHigh = Number(Interval, "high", W + ".interval");
  T.IntervalCoverage = Number(Interval, "coverage", W + ".interval");
  T.MedianCycles = OptionalNumber(J, "median_cycles", W);
  T.Rank = Int(J, "rank", W);
  T.TieWithPrevious = Bool(J, "tie_with_previous", W);
  T.PWithPrevious = OptionalNumber(J, "p_with_previous", W);
  return T;
}

TKernelResult KernelFrom(const json& J, const std::string& W) {
  TKernelResult K;
  K.Name = String(J, "name", W);
  const std::string Origin = String(J, "origin", W);
  // A plug-in must name its file, since an empty PluginFile is how the record marks a built-in
  // kernel; accepting one would turn the origin around on the next write. For a built-in kernel
  // plugin_file is not looked at and PluginFile stays empty.
  if (Origin == "plug-in") {
    K.PluginFile = String(J, "plugin_file", W);
    if (K.PluginFile.empty()) Fail("field " + Name(W, "plugin_file") + " is empty");
  } else if (Origin != "built-in") {
    Fail("field " + Name(W, "origin") + " is \"" + Origin + "\", not built-in or plug-in");
  }
  K.Digit = String(J, "digit", W);
  // Null leaves Passed without a value, which is distinct from false. Other values go through
  // Bool(), so 0 or "yes" is refused rather than converted.
  if (const json& P = Field(J, "passed", W); !P.is_null()) K.Passed = Bool(J, "passed", W);
  K.FailedTest = Int(J, "failed_test", W);
  K.Reason = String(J, "reason", W);
  K.Score = OptionalNumber(J, "score", W);
  if (const json& T = Field(J, "ticks", W); !T.is_null()) {
    // The order of the tests matters: indexing a constant non-array throws the library's own
    // exception, and indexing past the end is not checked by the library. Both elements are
    // therefore touched only once the type and the size are known.
    if (!T.is_array() || T.size() != 2 || !T[0].is_number_integer() || !T[1].is_number_integer())
      Fail("field " + Name(W, "ticks") + " is not two integers");
    K.Ticks = std::array<int64_t, 2>{T[0].get<int64_t>(), T[1].get<int64_t>()};
  }
  K.NsPerBlock = OptionalNumber(J, "ns_per_block", W);
  // Here the key itself may be missing. The earlier Field() calls have already established that J
  // is an object, and contains() has to come first because operator[] on a constant object
  // requires the key to exist.
  if (J.contains("accuracy")) K.Accuracy = AccuracyFrom(J["accuracy"], W + ".accuracy");
  if (J.contains("timing")) K.Timing = TimingFrom(J["timing"], W + ".timing");
  return K;
}

TMachineInfo MachineFrom(const json& J, const std::string& W) {
  TMachineInfo M;
  M.HostName = String(J, "host_name", W);
  const std::string CW = W + ".cpu";
  const json& C = Field(J, "cpu", W);
  M.Cpu.Vendor = String(C, "vendor", CW);
  M.Cpu.VendorId = String(C, "vendor_id", CW);
  M.Cpu.Family = Int(C, "family", CW);
  M.Cpu.Model = Int(C, "model", CW);
  M.Cpu.Stepping = Int(C, "stepping", CW);
  // Read as 64 bits because the unsigned 32-bit range is wider than Int() allows: 2147483648 is
  // valid here but beyond INT32_MAX. Negative numbers and those above UINT32_MAX are refused
  // before the cast.
  const int64_t Signature = Integer(C, "signature", CW);
  if (Signature < 0 || Signature > UINT32_MAX)
    Fail("field " + Name(CW, "signature") + " is out of range");
  M.Cpu.Signature = static_cast<uint32_t>(Signature);
  M.Cpu.Brand = String(C, "brand", CW);
  M.Cpu.Target = String(C, "target", CW);
  M.Cpu.InstructionSupport = Strings(C, "instruction_support", CW);
  M.Cpu.Features = Strings(C, "features", CW);
  M.Cpu.LogicalCpus = Int(C, "logical_cpus", CW);
  M.Cpu.Cores = Int(C, "cores", CW);
  M.Cpu.Packages = Int(C, "packages", CW);
  M.Cpu.ClockMHz = Number(C, "clock_mhz", CW);
  M.OS = String(J, "os", W);
  M.KernelVersion = String(J, "kernel_version", W);
  M.Architecture = String(J, "architecture", W);
  return M;
}

}  // namespace

// Writes the whole run as one object. FromJson() requires the keys set here apart from the
// optional timing sections, so the two functions have to be changed together.
std::string ToJson(const TRunResult& Run) {
  const TCpuInfo& C = Run.Machine.Cpu;
  // The lists are built beforehand as explicit arrays, so a run without data files, plug-ins or
  // kernels still carries [] for each, as the reader demands.
  json DataFiles = json::array();
  for (const TDataFileInfo& D : Run.DataFiles)
    DataFiles.push_back(
        {{"name", D.Name}, {"size", D.Size}, {"sha256", D.Sha256}, {"sets", D.Sets}});
  json PluginFiles = json::array();
  for (const TPluginFileInfo& P : Run.PluginFiles)
    PluginFiles.push_back({{"path", P.Path}, {"sha256", P.Sha256}});
  json Kernels = json::array();
  for (const TKernelResult& K : Run.Kernels) Kernels.push_back(KernelJson(K));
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
  // The key is written only when there is a summary; FromJson() takes its absence to mean that the
  // run had none.
  if (Run.Timing) {
    const TTimingSummary& T = *Run.Timing;
    J["timing"] = {{"repetitions", T.Repetitions},  {"alpha", T.Alpha},
                   {"cycles_label", T.CyclesLabel}, {"resolution", Optional(T.Resolution)},
                   {"warnings", T.Warnings},        {"notes", T.Notes}};
  }
  // An indent of -1 puts the record on one line, and newlines inside strings are escaped, so they
  // cannot split it. Valid UTF-8 stays as it is. Invalid bytes, possible in file names for
  // example, become the replacement character instead of making dump() throw, so such text does
  // not read back unchanged.
  return J.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Reads one record as ToJson() writes it and stops at the first field that fails. Keys it does not
// know are ignored.
TRunResult FromJson(const std::string& Line) {
  json J;
  try {
    // The line must hold exactly one JSON value: an empty line or text after the closing brace is
    // a parse error. It is turned into the program's own exception so that callers meet one kind
    // of failure.
    J = json::parse(Line);
  } catch (const json::parse_error& E) {
    Fail(std::string("not JSON (") + E.what() + ")");
  }
  if (!J.is_object()) Fail("a run is a JSON object");
  const std::string W = "run";
  TRunResult Run;
  // Read before the other fields, so that a record from a newer format is reported by its version
  // and not by whichever field happens to differ. Accepted versions are then all read with the
  // same requirements.
  Run.FormatVersion = Int(J, "format_version", W);
  if (Run.FormatVersion < 1 || Run.FormatVersion > RESULTSFORMATVERSION)
    Fail("format version " + std::to_string(Run.FormatVersion) + " is not known (this reads 1 to " +
         std::to_string(RESULTSFORMATVERSION) + ")");
  Run.Kind = String(J, "kind", W);
  if (Run.Kind != "validation" && Run.Kind != "benchmark" && Run.Kind != "benchtest" &&
      Run.Kind != "measurement")
    Fail("kind \"" + Run.Kind + "\" is not known");
  Run.Time = String(J, "time", W);
  const json& P = Field(J, "program", W);
  Run.Program.Name = String(P, "name", W + ".program");
  Run.Program.Version = String(P, "version", W + ".program");
  const json& B = Field(P, "build", W + ".program");
  const std::string BW = W + ".program.build";
  // The values are matched by position, and all are strings, so exchanging two of them would still
  // compile and silently swap the fields. The same holds for the file lists below.
  Run.Program.Build = {String(B, "compiler", BW), String(B, "compiler_settings", BW),
                       String(B, "flags", BW), String(B, "build_type", BW)};
  Run.Machine = MachineFrom(Field(J, "machine", W), W + ".machine");
  const json& DataFiles = Array(J, "data_files", W);
  for (size_t I = 0; I < DataFiles.size(); ++I) {
    const std::string DW = At(W, "data_files", I);
    Run.DataFiles.push_back({String(DataFiles[I], "name", DW), Integer(DataFiles[I], "size", DW),
                             String(DataFiles[I], "sha256", DW),
                             Integer(DataFiles[I], "sets", DW)});
  }
  const json& PluginFiles = Array(J, "plugin_files", W);
  for (size_t I = 0; I < PluginFiles.size(); ++I) {
    const std::string PW = At(W, "plugin_files", I);
    Run.PluginFiles.push_back(
        {String(PluginFiles[I], "path", PW), String(PluginFiles[I], "sha256", PW)});
  }
  const json& Kernels = Array(J, "kernels", W);
  for (size_t I = 0; I < Kernels.size(); ++I)
    Run.Kernels.push_back(KernelFrom(Kernels[I], At(W, "kernels", I)));
  // J is not constant here, so operator[] on a missing key would insert a null; contains() keeps a
  // run without timing as it is.
  if (J.contains("timing")) {
    const json& T = J["timing"];
    const std::string TW = W + ".timing";
    Run.Timing = TTimingSummary{Int(T, "repetitions", TW),     Number(T, "alpha", TW),
                                String(T, "cycles_label", TW), OptionalNumber(T, "resolution", TW),
                                Strings(T, "warnings", TW),    Strings(T, "notes", TW)};
  }
  return Run;
}

}  // namespace trelvik
