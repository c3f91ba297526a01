// The strict reader of run records, the one every tool and the service read through. The files
// come from other machines and other people's runs, so nothing is taken on trust: a field
// missing, unknown, twice, of the wrong type, out of range or not UTF-8 is refused, naming it.

#include <cfloat>
#include <cmath>
#include <set>

#include "base/Exceptions.h"
#include "benchmark/Statistics.h"
#include "results/ResultsFile.h"
#include "results/StrictJson.h"

namespace trelvik {
namespace {

using json = nlohmann::ordered_json;

// Longest kernel, program or host name, and longest other text, in bytes.
constexpr size_t MaxNameBytes = 256;
// This is also the default limit of TObject::String. It counts bytes, so a text of two-byte
// letters reaches it at 2048 letters.
constexpr size_t MaxTextBytes = 4096;
// No run writes a time per block of a second or more: the runner's watchdog ends it first.
constexpr double MaxNs = 1e9;

// Raises the type that ReadNumberedResults catches to put the path and line number in front. Being
// noreturn, it lets the code after a failed check rely on what was checked.
[[noreturn]] void Fail(const std::string& Reason) {
  throw Exception("Results: " + Reason);
}

std::string Quoted(const std::string& Where) {
  return "\"" + Where + "\"";
}

// Every figure of a record is a count, a time, an error size, a ratio or a probability: none is
// negative, and High bounds the few whose range is known.
double Finite(const json& V, const std::string& Where, double High = DBL_MAX) {
  // Whole numbers count as numbers too, so 3 is taken where 3.0 could stand. WholeNumber is the
  // stricter one: it refuses 3.0.
  if (!V.is_number()) Fail("field " + Quoted(Where) + " is not a number");
  const double D = V.get<double>();
  if (!std::isfinite(D) || D > High) Fail("field " + Quoted(Where) + " is out of range");
  if (D < 0) Fail("field " + Quoted(Where) + " is negative");
  return D;
}

// A C0 or C1 control character (NUL, line breaks, escapes): no name, reason, path or line of a
// run holds one, and each would cut, split or restyle the text where it is stored or shown.
bool HasControlCharacter(const std::string& S) {
  for (size_t I = 0; I < S.size(); ++I) {
    // Converted first, because where char is signed a byte from 0x80 up is negative and would pass
    // for one below 0x20.
    const auto B = static_cast<unsigned char>(S[I]);
    if (B < 0x20 || B == 0x7f) return true;
    // In UTF-8, U+0080 to U+009F are the byte C2 followed by 80 to 9F. C2 A0, the no-break space,
    // lies just outside and is accepted. The test of I + 1 keeps the look ahead within the text.
    if (B == 0xc2 && I + 1 < S.size() && static_cast<unsigned char>(S[I + 1]) >= 0x80 &&
        static_cast<unsigned char>(S[I + 1]) <= 0x9f)
      return true;
  }
  return false;
}

int64_t WholeNumber(const json& V, const std::string& Where, int64_t Low, int64_t High) {
  if (!V.is_number_integer()) Fail("field " + Quoted(Where) + " is not an integer");
  // Must come before the conversion, which would wrap: 18446744073709551615 would turn into -1 and
  // pass wherever negative values are allowed.
  if (V.is_number_unsigned() && V.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
    Fail("field " + Quoted(Where) + " is out of range");
  const int64_t I = V.get<int64_t>();
  if (I < Low || I > High) Fail("field " + Quoted(Where) + " is out of range");
  return I;
}

// One JSON object being read: every field taken is ticked off, and Done refuses the rest.
class TObject {
 public:
  // Keeps a reference to J, not a copy, so the parsed record must outlive the TObject. Where is
  // the path shown in messages, such as run.kernels[0].
  TObject(const json& J, std::string Where) : FJ(J), FWhere(std::move(Where)) {
    if (!J.is_object()) Fail("field " + Quoted(FWhere) + " is not an object");
  }

  const std::string& Where() const { return FWhere; }
  std::string Of(const char* Key) const { return FWhere + "." + Key; }
  // Only asks and does not tick the key off; a key that is there must still be taken, or Done
  // refuses it.
  bool Has(const char* Key) const { return FJ.contains(Key); }

  // The typed readers below all get their value through here, which is what ticks the key off.
  // Taking a key twice does no harm, as FTaken is a set, so callers may test a field for null and
  // then read it by its typed method.
  const json& Field(const char* Key) {
    const auto It = FJ.find(Key);
    if (It == FJ.end()) Fail("missing field " + Quoted(Of(Key)));
    FTaken.insert(Key);
    return *It;
  }

  std::string String(const char* Key, size_t MaxBytes = MaxTextBytes) {
    return TextOf(Field(Key), Of(Key), MaxBytes);
  }
  std::string Name(const char* Key) { return String(Key, MaxNameBytes); }
  bool Bool(const char* Key) {
    const json& V = Field(Key);
    if (!V.is_boolean()) Fail("field " + Quoted(Of(Key)) + " is not true or false");
    return V.get<bool>();
  }
  // The default range suits counts, from 0 up. Int below starts at INT32_MIN instead, so its
  // callers pass 0 where a negative value makes no sense.
  int64_t Integer(const char* Key, int64_t Low = 0, int64_t High = INT64_MAX) {
    return WholeNumber(Field(Key), Of(Key), Low, High);
  }
  int Int(const char* Key, int Low = INT32_MIN, int High = INT32_MAX) {
    // Integer has already held the value to the range of int, so the cast loses nothing.
    return static_cast<int>(Integer(Key, Low, High));
  }
  double Number(const char* Key, double High = DBL_MAX) {
    return Finite(Field(Key), Of(Key), High);
  }
  // The value may be null, but the key must be there.
  std::optional<double> OptionalNumber(const char* Key, double High = DBL_MAX) {
    const json& V = Field(Key);
    if (V.is_null()) return std::nullopt;
    return Finite(V, Of(Key), High);
  }
  const json& Array(const char* Key) {
    const json& V = Field(Key);
    if (!V.is_array()) Fail("field " + Quoted(Of(Key)) + " is not an array");
    return V;
  }
  std::vector<std::string> Strings(const char* Key) {
    std::vector<std::string> Out;
    const json& A = Array(Key);
    for (size_t I = 0; I < A.size(); ++I) Out.push_back(TextOf(A[I], At(Key, I), MaxTextBytes));
    return Out;
  }
  std::string At(const char* Key, size_t Index) const {
    return Of(Key) + "[" + std::to_string(Index) + "]";
  }
  // The child keeps its own list of taken keys and needs its own Done. The parent's Done only sees
  // that the child's key was taken, not what is left inside it.
  TObject Object(const char* Key) { return TObject(Field(Key), Of(Key)); }

  // Call it after the last field is taken: one not read yet would be refused as unknown.
  void Done() const {
    for (auto It = FJ.begin(); It != FJ.end(); ++It)
      if (!FTaken.count(It.key())) Fail("unknown field " + Quoted(Of(It.key().c_str())));
  }

 private:
  static std::string TextOf(const json& V, const std::string& Where, size_t MaxBytes) {
    if (!V.is_string()) Fail("field " + Quoted(Where) + " is not a string");
    const std::string& S = V.get_ref<const std::string&>();
    if (S.size() > MaxBytes)
      Fail("field " + Quoted(Where) + " is longer than " + std::to_string(MaxBytes) + " bytes");
    if (HasControlCharacter(S)) Fail("field " + Quoted(Where) + " holds a control character");
    return S;
  }

  const json& FJ;
  std::string FWhere;
  std::set<std::string> FTaken;
};

// With upper-case digits refused, a digest has one spelling, and two of them can be compared as
// text.
bool IsSha256(const std::string& S) {
  return S.size() == 64 && S.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Takes O by reference, so that the key is ticked off in the caller's object; on a copy, the
// caller's Done would refuse it.
std::string Sha256Field(TObject& O, const char* Key) {
  const std::string S = O.String(Key);
  if (!IsSha256(S)) Fail("field " + Quoted(O.Of(Key)) + " is not 64 lower-case hex digits");
  return S;
}

// Takes the object by value because it reads it to the end and calls Done itself, as the other
// From functions below do. The caller has nothing left to finish for it.
TAccuracyFiguresRecord FiguresFrom(TObject O) {
  TAccuracyFiguresRecord F;
  F.Blocks = O.Integer("blocks");
  F.PeakError = O.Int("peak_error", 0);
  F.WorstPositionMSE = O.Number("worst_position_mse");
  F.OverallMSE = O.Number("overall_mse");
  F.WorstPositionMeanError = O.Number("worst_position_mean_error");
  F.OverallMeanError = O.Number("overall_mean_error");
  F.Within = O.Bool("within");
  O.Done();
  return F;
}

TAccuracyRecord AccuracyFrom(TObject O) {
  TAccuracyRecord A;
  const json& Runs = O.Array("runs");
  for (size_t I = 0; I < Runs.size(); ++I) {
    TObject R(Runs[I], O.At("runs", I));
    // The values are read left to right into the members in their declared order. Low and high may
    // be negative, unlike the error sizes in the figures.
    A.Runs.push_back(
        {R.Int("low"), R.Int("high"), R.Bool("negated"), FiguresFrom(R.Object("figures"))});
    R.Done();
  }
  A.Worst = FiguresFrom(O.Object("worst"));
  A.AllZeroPassed = O.Bool("all_zero_passed");
  if (!O.Field("data").is_null()) A.Data = FiguresFrom(O.Object("data"));
  O.Done();
  return A;
}

// Checks each field on its own first and only then how they fit together, so a wrong type or an
// unknown field is reported before a wrong median.
TTimingRecord TimingFrom(TObject O) {
  TTimingRecord T;
  const json& Samples = O.Array("ns_per_block");
  for (size_t I = 0; I < Samples.size(); ++I)
    T.NsPerBlock.push_back(Finite(Samples[I], O.At("ns_per_block", I), MaxNs));
  T.MedianNs = O.Number("median_ns", MaxNs);
  T.MadNs = O.Number("mad_ns", MaxNs);
  TObject Interval = O.Object("interval");
  T.IntervalLow = Interval.Number("low", MaxNs);
  T.IntervalHigh = Interval.Number("high", MaxNs);
  T.IntervalCoverage = Interval.Number("coverage", 1);
  Interval.Done();
  T.MedianCycles = O.OptionalNumber("median_cycles");
  T.Rank = O.Int("rank", 0);
  T.TieWithPrevious = O.Bool("tie_with_previous");
  T.PWithPrevious = O.OptionalNumber("p_with_previous", 1);
  O.Done();
  // The figures are the samples': a median or an interval that is not is no run's.
  if (!T.NsPerBlock.empty()) {
    const double M = Median(T.NsPerBlock);
    // The tolerance is relative, one part in 1e9: for a median of 250 ns it is 2.5e-7 ns. When the
    // samples' median is 0, median_ns must be exactly 0. A record without samples skips this check
    // but not the next one.
    if (std::abs(T.MedianNs - M) > 1e-9 * M)
      Fail("field " + Quoted(O.Of("median_ns")) + " is not the median of the samples");
  }
  // Equality passes, so an interval of a single point is accepted. An interval with low above high
  // cannot pass, since the median would have to lie on both sides of it.
  if (T.IntervalLow > T.MedianNs || T.IntervalHigh < T.MedianNs)
    Fail("field " + Quoted(O.Of("interval")) + " does not hold the median");
  return T;
}

TConfinementRecord ConfinementFrom(TObject O) {
  TConfinementRecord C;
  C.Namespaces = O.Bool("namespaces");
  C.Landlock = O.Bool("landlock");
  C.Seccomp = O.Bool("seccomp");
  // A missing key leaves the default false, which matches KernelJson writing it only when true.
  if (O.Has("job_object")) C.JobObject = O.Bool("job_object");
  O.Done();
  return C;
}

TTimingChecks TimingChecksFrom(TObject O) {
  TTimingChecks C;
  C.ProgramClock = O.Bool("program_clock");
  C.VariedInputs = O.Bool("varied_inputs");
  C.CheckedCalls = O.Integer("checked_calls");
  O.Done();
  return C;
}

std::array<int, 64> BlockFrom(TObject& O, const char* Key) {
  const json& A = O.Array(Key);
  // Checked before the loop, which indexes 64 elements without asking again.
  if (A.size() != 64) Fail("field " + Quoted(O.Of(Key)) + " does not hold 64 integers");
  std::array<int, 64> Block{};
  for (size_t I = 0; I < 64; ++I)
    Block[I] = static_cast<int>(WholeNumber(A[I], O.At(Key, I), INT32_MIN, INT32_MAX));
  return Block;
}

TConformanceRecord ConformanceFrom(TObject O) {
  TConformanceRecord C;
  C.GeneratorVersion = O.Int("generator_version", 0);
  // A missing seed and a null one both leave Seed unset. Has must come first, because Field raises
  // on a missing key.
  if (O.Has("seed") && !O.Field("seed").is_null()) C.Seed = O.Integer("seed");
  C.Blocks = O.Integer("blocks");
  C.DifferingBlocks = O.Integer("differing_blocks");
  C.PeakDifference = O.Int("peak_difference", 0);
  C.Passed = O.Bool("passed");
  if (!O.Field("first_failing").is_null()) {
    TObject F = O.Object("first_failing");
    // Four arrays of one type filled by position: coef, quant, expected, got. Reordering the
    // members of TConformanceBlock without this list would swap them and still compile.
    C.FirstFailing = TConformanceBlock{BlockFrom(F, "coef"), BlockFrom(F, "quant"),
                                       BlockFrom(F, "expected"), BlockFrom(F, "got")};
    F.Done();
  }
  O.Done();
  return C;
}

TFailureRecord FailureFrom(TObject O) {
  TFailureRecord F;
  // Here a test number is required, from 1 to 7, while the kernel's failed_test may also be 0 for
  // none known.
  F.Test = O.Int("test", 1, 7);
  // Field ticks the key off even when its value is null, so Done accepts a field that does not
  // apply. Number below works the same way, with a range for the value.
  const auto Text = [&](const char* Key) {
    return O.Field(Key).is_null() ? std::optional<std::string>() : O.String(Key);
  };
  const auto Number = [&](const char* Key, int Low, int High) {
    return O.Field(Key).is_null() ? std::optional<int>() : O.Int(Key, Low, High);
  };
  F.DataFile = Text("data_file");
  if (!O.Field("set").is_null()) F.Set = O.Integer("set");
  F.Block = Text("block");
  // Row and column are positions in an 8 by 8 block, hence 0 to 7.
  F.Row = Number("row", 0, 7);
  F.Column = Number("column", 0, 7);
  F.Got = Number("got", INT32_MIN, INT32_MAX);
  F.Expected = Number("expected", INT32_MIN, INT32_MAX);
  F.Input = Text("input");
  F.Command = Text("command");
  O.Done();
  return F;
}

// Version is that of the whole run, handed in because a kernel's record carries none of its own.
// It decides which of the optional fields are looked for.
TKernelResult KernelFrom(TObject O, int Version) {
  TKernelResult K;
  K.Name = O.Name("name");
  if (K.Name.empty()) Fail("field " + Quoted(O.Of("name")) + " is empty");
  // Origin settles what plugin_file may be: a path that is not empty for a plug-in, null for a
  // built-in kernel. The key is taken in both cases, so it can never be left out.
  const std::string Origin = O.String("origin");
  if (Origin == "plug-in") {
    K.PluginFile = O.String("plugin_file");
    if (K.PluginFile.empty()) Fail("field " + Quoted(O.Of("plugin_file")) + " is empty");
  } else if (Origin == "built-in") {
    if (!O.Field("plugin_file").is_null())
      Fail("field " + Quoted(O.Of("plugin_file")) + " is not null for a built-in kernel");
  } else {
    Fail("field " + Quoted(O.Of("origin")) + " is \"" + Origin + "\", not built-in or plug-in");
  }
  K.Digit = O.String("digit");
  // The length test is needed beside the other: an empty text or "A5" holds no wrong character and
  // would otherwise pass.
  if (K.Digit.size() != 1 || K.Digit.find_first_not_of("0123456789ABCDEF?") != std::string::npos)
    Fail("field " + Quoted(O.Of("digit")) + " is not one of 0-9, A-F, ?");
  // Null leaves Passed unset, which is not the same as false.
  if (!O.Field("passed").is_null()) K.Passed = O.Bool("passed");
  K.FailedTest = O.Int("failed_test", 0, 7);
  K.Reason = O.String("reason");
  K.Score = O.OptionalNumber("score");
  if (const json& T = O.Field("ticks"); !T.is_null()) {
    // The size is settled before T[0] and T[1] are read, as indexing a const array does not check
    // its bounds.
    if (!T.is_array() || T.size() != 2)
      Fail("field " + Quoted(O.Of("ticks")) + " is not two integers");
    K.Ticks = std::array<int64_t, 2>{WholeNumber(T[0], O.At("ticks", 0), 0, INT64_MAX),
                                     WholeNumber(T[1], O.At("ticks", 1), 0, INT64_MAX)};
  }
  K.NsPerBlock = O.OptionalNumber("ns_per_block", MaxNs);
  if (O.Has("accuracy")) K.Accuracy = AccuracyFrom(O.Object("accuracy"));
  if (O.Has("timing")) K.Timing = TimingFrom(O.Object("timing"));
  // Fields of version 2; in a version 1 record they are unknown.
  if (Version >= 2) {
    if (O.Has("timing_checks")) K.TimingChecks = TimingChecksFrom(O.Object("timing_checks"));
    if (O.Has("conformance")) K.Conformance = ConformanceFrom(O.Object("conformance"));
    if (O.Has("speedup_vs_reference")) K.SpeedupVsReference = O.Number("speedup_vs_reference");
    if (O.Has("failure")) K.Failure = FailureFrom(O.Object("failure"));
    if (O.Has("confinement")) K.Confinement = ConfinementFrom(O.Object("confinement"));
  }
  // In a version 1 record the newer fields were not taken above, so it is this call that refuses
  // them.
  O.Done();
  return K;
}

TMachineInfo MachineFrom(TObject O) {
  TMachineInfo M;
  M.HostName = O.Name("host_name");
  // A second object open beside O, with its own Done below. Its messages name the full path, such
  // as run.machine.cpu.family.
  TObject C = O.Object("cpu");
  M.Cpu.Vendor = C.Name("vendor");
  M.Cpu.VendorId = C.Name("vendor_id");
  M.Cpu.Family = C.Int("family", 0);
  M.Cpu.Model = C.Int("model", 0);
  M.Cpu.Stepping = C.Int("stepping", 0);
  // Read through Integer with UINT32_MAX as the limit, because a signature with its top bit set
  // does not fit the int that Int returns.
  M.Cpu.Signature = static_cast<uint32_t>(C.Integer("signature", 0, UINT32_MAX));
  M.Cpu.Brand = C.Name("brand");
  M.Cpu.Target = C.Name("target");
  M.Cpu.InstructionSupport = C.Strings("instruction_support");
  M.Cpu.Features = C.Strings("features");
  M.Cpu.LogicalCpus = C.Int("logical_cpus", 0);
  M.Cpu.Cores = C.Int("cores", 0);
  M.Cpu.Packages = C.Int("packages", 0);
  M.Cpu.ClockMHz = C.Number("clock_mhz");
  C.Done();
  M.OS = O.String("os");
  M.KernelVersion = O.Name("kernel_version");
  M.Architecture = O.Name("architecture");
  O.Done();
  return M;
}

// A time of the calendar, UTC, from 1970 on: "2024-02-30" or "99:99" is no clock's.
bool IsIsoTime(const std::string& T) {
  // A d stands for any digit and every other character for itself. The size includes the closing
  // NUL, so the length wanted is 21 - 1 = 20.
  static const char Shape[] = "dddd-dd-ddTdd:dd:ddZ";
  if (T.size() != sizeof Shape - 1) return false;
  for (size_t I = 0; I < T.size(); ++I)
    if (Shape[I] == 'd' ? (T[I] < '0' || T[I] > '9') : T[I] != Shape[I]) return false;
  // std::stoi cannot raise here, since the loop above has made sure that these places hold digits.
  const auto Field = [&](size_t At, size_t Digits) { return std::stoi(T.substr(At, Digits)); };
  const int Year = Field(0, 4), Month = Field(5, 2), Day = Field(8, 2);
  if (Year < 1970 || Month < 1 || Month > 12 || Day < 1) return false;
  static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  // Month is known to be 1 to 12 by now, so the index is in range. For 2024-02-29 the limit is 28
  // + 1 and the day passes; for 2023-02-29 it is 28 and the day is refused.
  if (Day > Days[Month - 1] + (Month == 2 && Leap)) return false;
  // Seconds end at 59, so a leap second written as 23:59:60 is refused.
  return Field(11, 2) <= 23 && Field(14, 2) <= 59 && Field(17, 2) <= 59;
}

}  // namespace

// Works from the outside in: it parses the line, settles version, kind and time, then reads the
// nested objects. The first problem met raises, so the caller gets a complete record or none.
TRunResult FromJson(const std::string& Line) {
  // Must live until the end of the function: O and the objects made from it refer into it.
  const json J = ParseStrictJson(Line, "run");
  if (!J.is_object()) Fail("a run is a JSON object");
  TObject O(J, "run");
  TRunResult Run;
  // Read before the other fields, so that a record of a newer version is refused for its version
  // and not for some field unknown here.
  Run.FormatVersion = O.Int("format_version");
  if (Run.FormatVersion < 1 || Run.FormatVersion > RESULTSFORMATVERSION)
    Fail("format version " + std::to_string(Run.FormatVersion) + " is not known (this reads 1 to " +
         std::to_string(RESULTSFORMATVERSION) + ")");
  Run.Kind = O.String("kind");
  if (Run.Kind != "validation" && Run.Kind != "benchmark" && Run.Kind != "benchtest" &&
      Run.Kind != "measurement")
    Fail("kind \"" + Run.Kind + "\" is not known");
  Run.Time = O.String("time");
  if (!IsIsoTime(Run.Time)) Fail("field \"run.time\" is not a time like 2024-05-01T12:34:56Z");
  TObject P = O.Object("program");
  Run.Program.Name = P.Name("name");
  Run.Program.Version = P.Name("version");
  TObject B = P.Object("build");
  // Four texts filled by position, so their order must stay that of the members of TBuildInfo.
  Run.Program.Build = {B.String("compiler"), B.String("compiler_settings"), B.String("flags"),
                       B.String("build_type")};
  B.Done();
  P.Done();
  Run.Machine = MachineFrom(O.Object("machine"));
  const json& DataFiles = O.Array("data_files");
  for (size_t I = 0; I < DataFiles.size(); ++I) {
    TObject D(DataFiles[I], O.At("data_files", I));
    // Name is held to 256 bytes. The size and the number of sets may be 0 but not negative.
    Run.DataFiles.push_back(
        {D.Name("name"), D.Integer("size"), Sha256Field(D, "sha256"), D.Integer("sets")});
    D.Done();
  }
  const json& PluginFiles = O.Array("plugin_files");
  for (size_t I = 0; I < PluginFiles.size(); ++I) {
    TObject F(PluginFiles[I], O.At("plugin_files", I));
    Run.PluginFiles.push_back({F.String("path"), Sha256Field(F, "sha256")});
    F.Done();
  }
  const json& Kernels = O.Array("kernels");
  // An empty array is accepted and gives a run without kernels.
  for (size_t I = 0; I < Kernels.size(); ++I)
    Run.Kernels.push_back(KernelFrom(TObject(Kernels[I], O.At("kernels", I)), Run.FormatVersion));
  // Left out when there is no summary, as ToJson does. A null here would be refused as not being
  // an object.
  if (O.Has("timing")) {
    TObject T = O.Object("timing");
    Run.Timing = TTimingSummary{T.Int("repetitions", 0),  T.Number("alpha", 1),
                                T.String("cycles_label"), T.OptionalNumber("resolution"),
                                T.Strings("warnings"),    T.Strings("notes")};
    T.Done();
  }
  // Comes last, once the optional timing has been taken; only now does an unknown key at the top
  // level show.
  O.Done();
  return Run;
}

}  // namespace trelvik
