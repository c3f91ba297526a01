/*
 * Reads CPU times, clock settings and process times from /proc and /sys, and turns two such
 * snapshots plus clock readings into warnings and notes. The parsers return an empty optional on
 * text they cannot use, and TakeConditionsSnapshot stores that absence instead of failing.
 * AssessConditions works on its input alone: OtherLoad compares the snapshots,
 * LargestTscRateChange the clock readings. TakeConditionsSnapshot does not fill OwnTicks;
 * OtherLoad uses it only when it has been set in both snapshots.
 */
#include "benchmark/MeasurementConditions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "benchmark/Statistics.h"

namespace trelvik {
namespace {

// Splits at runs of blanks, so no field is empty. The results are views into Text, whose
// characters must outlive them.
std::vector<std::string_view> Fields(std::string_view Text) {
  std::vector<std::string_view> F;
  size_t I = 0;
  while (I < Text.size()) {
    while (I < Text.size() && (Text[I] == ' ' || Text[I] == '\t' || Text[I] == '\n')) ++I;
    const size_t Start = I;
    while (I < Text.size() && Text[I] != ' ' && Text[I] != '\t' && Text[I] != '\n') ++I;
    if (I > Start) F.push_back(Text.substr(Start, I - Start));
  }
  return F;
}

template <class T>
std::optional<T> Number(std::string_view Text) {
  T Value{};
  // from_chars skips no leading blanks, and the End check refuses trailing characters: "12kB" and
  // "12\n" both give nothing, as does a value too large for T. File text therefore goes through
  // Trimmed or Fields first.
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Error != std::errc() || End != Text.data() + Text.size()) return std::nullopt;
  return Value;
}

std::string Trimmed(std::string_view Text) {
  const size_t First = Text.find_first_not_of(" \t\r\n");
  if (First == std::string_view::npos) return {};
  const size_t Last = Text.find_last_not_of(" \t\r\n");
  return std::string(Text.substr(First, Last - First + 1));
}

std::string Percent(double Share) {
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%.1f%%", 100 * Share);
  return Buf;
}

std::string CpuPath(const std::string& Root, int Cpu, const char* File) {
  return Root + "/sys/devices/system/cpu/cpu" + std::to_string(Cpu) + "/cpufreq/" + File;
}

}  // namespace

// Only EInOutError becomes an empty result; another exception type passes through to the caller.
TFileReader SystemFileReader() {
  return [](const std::string& Path) -> std::optional<std::string> {
    try {
      return ReadWholeFile(Path);
    } catch (const EInOutError&) {
      return std::nullopt;
    }
  };
}

std::optional<TCpuTimes> ParseProcStatCpu(std::string_view StatText, int Cpu) {
  const std::string Name = "cpu" + std::to_string(Cpu);
  size_t Pos = 0;
  while (Pos < StatText.size()) {
    size_t End = StatText.find('\n', Pos);
    if (End == std::string_view::npos) End = StatText.size();
    const std::vector<std::string_view> F = Fields(StatText.substr(Pos, End - Pos));
    Pos = End + 1;
    // The whole first field must match, so "cpu1" takes neither the summary line "cpu" nor
    // "cpu10".
    if (F.empty() || F[0] != Name) continue;
    // user nice system idle iowait irq softirq steal; guest time is already inside user.
    if (F.size() < 9) return std::nullopt;
    uint64_t V[8];
    for (size_t I = 0; I < 8; ++I) {
      const auto N = Number<uint64_t>(F[I + 1]);
      if (!N) return std::nullopt;
      V[I] = *N;
    }
    TCpuTimes T;
    // V[3] is idle and V[4] iowait; they count only toward Total. With values 50 0 20 900 10 0 5
    // 0, Busy is 75 and Total 985.
    T.Busy = V[0] + V[1] + V[2] + V[5] + V[6] + V[7];
    T.Total = T.Busy + V[3] + V[4];
    return T;
  }
  return std::nullopt;
}

std::optional<TThreadTimes> ParseThreadStat(std::string_view ThreadStatText) {
  // The command name in parentheses may hold spaces and parentheses: count after the last ')'.
  const size_t Close = ThreadStatText.rfind(')');
  if (Close == std::string_view::npos) return std::nullopt;
  const std::vector<std::string_view> F = Fields(ThreadStatText.substr(Close + 1));
  // F[0] is field 3 (state): utime is field 14, stime 15, processor 39.
  if (F.size() < 37) return std::nullopt;
  // A field numbered n in the file sits at F[n - 3], hence 14, 15 and 39 at 11, 12 and 36.
  const auto UTime = Number<uint64_t>(F[11]);
  const auto STime = Number<uint64_t>(F[12]);
  const auto Cpu = Number<int>(F[36]);
  if (!UTime || !STime || !Cpu) return std::nullopt;
  return TThreadTimes{*Cpu, *UTime + *STime};
}

std::string GovernorFromText(const std::optional<std::string>& Text) {
  const std::string G = Text ? Trimmed(*Text) : std::string();
  return G.empty() ? "unknown" : G;
}

TConditionsSnapshot TakeConditionsSnapshot(const TFileReader& Read, const std::string& Root,
                                           int Cpu) {
  TConditionsSnapshot S;
  if (const auto T = Read(Root + "/proc/thread-self/stat")) S.Thread = ParseThreadStat(*T);
  // A Cpu passed in wins over the thread's own, while S.Thread still records where the thread last
  // ran; AssessConditions compares those to detect a move.
  S.StatCpu = Cpu >= 0 ? Cpu : (S.Thread ? S.Thread->Cpu : -1);
  // Without a CPU number no per-CPU path can be built, so the remaining fields keep their
  // defaults, including the governor "unknown".
  if (S.StatCpu < 0) return S;
  if (const auto T = Read(Root + "/proc/stat")) S.Cpu = ParseProcStatCpu(*T, S.StatCpu);
  S.Governor = GovernorFromText(Read(CpuPath(Root, S.StatCpu, "scaling_governor")));
  if (const auto T = Read(CpuPath(Root, S.StatCpu, "scaling_cur_freq")))
    S.CurrentKHz = Number<int64_t>(Trimmed(*T));
  // no_turbo, read only when the boost file cannot be, has the opposite sense, so "0" there means
  // on. Text other than 0 or 1 leaves Boost empty.
  if (const auto T = Read(Root + "/sys/devices/system/cpu/cpufreq/boost")) {
    const std::string B = Trimmed(*T);
    if (B == "0" || B == "1") S.Boost = B == "1";
  } else if (const auto N = Read(Root + "/sys/devices/system/cpu/intel_pstate/no_turbo")) {
    const std::string B = Trimmed(*N);
    if (B == "0" || B == "1") S.Boost = B == "0";
  }
  return S;
}

std::optional<uint64_t> MeasurementTicks(const TFileReader& Read, const std::string& Root,
                                         std::span<const int> Pids) {
  // This process comes first because the loop adds reaped children's time for the first file
  // alone. Pids should not name this process again, or its ticks would count twice.
  std::vector<std::string> Files = {Root + "/proc/self/stat"};
  for (const int Pid : Pids) Files.push_back(Root + "/proc/" + std::to_string(Pid) + "/stat");
  uint64_t Ticks = 0;
  for (const std::string& File : Files) {
    const auto Text = Read(File);
    const auto Times = Text ? ParseThreadStat(*Text) : std::nullopt;
    if (!Times) return std::nullopt;
    Ticks += Times->Ticks;
    if (&File != &Files.front()) continue;
    // The children this process has reaped (runners ended during the run): cutime and cstime,
    // fields 16 and 17.
    const std::string_view Stat = *Text;
    // ParseThreadStat accepted this text, so it has at least 37 fields and F[13] and F[14] exist.
    // Stat is a view so that substr points into Text; on the string itself it would make a
    // temporary and leave the fields dangling.
    const std::vector<std::string_view> F = Fields(Stat.substr(Stat.rfind(')') + 1));
    const auto CUTime = Number<uint64_t>(F[13]);
    const auto CSTime = Number<uint64_t>(F[14]);
    if (!CUTime || !CSTime) return std::nullopt;
    Ticks += *CUTime + *CSTime;
  }
  return Ticks;
}

std::optional<double> OtherLoad(const TConditionsSnapshot& Start, const TConditionsSnapshot& End) {
  if (!Start.Cpu || !End.Cpu || !Start.Thread || !End.Thread) return std::nullopt;
  // Ticks of different CPUs cannot be subtracted from each other, and a Total that did not grow
  // would make the divisor zero or wrap the unsigned difference.
  if (Start.StatCpu != End.StatCpu || End.Cpu->Total <= Start.Cpu->Total) return std::nullopt;
  // Example: Total grows by 1000, Busy by 400 and our own time by 300, so the result is 100 / 1000
  // = 0.1.
  const double Total = static_cast<double>(End.Cpu->Total - Start.Cpu->Total);
  const double Busy = static_cast<double>(End.Cpu->Busy - Start.Cpu->Busy);
  // The runners doing the work may run on this CPU: their time is ours, not other load.
  const double Own = Start.OwnTicks && End.OwnTicks && *End.OwnTicks >= *Start.OwnTicks
                         ? static_cast<double>(*End.OwnTicks - *Start.OwnTicks)
                         : static_cast<double>(End.Thread->Ticks - Start.Thread->Ticks);
  // The two files tick apart, so our own time can exceed the CPU's busy time by a tick.
  return std::clamp((Busy - Own) / Total, 0.0, 1.0);
}

double TscHz(const TClockPair& Start, const TClockPair& End) {
  const int64_t Ns = End.MonotonicNs - Start.MonotonicNs;
  if (Ns <= 0) return 0;
  return static_cast<double>(End.Tsc - Start.Tsc) * 1e9 / static_cast<double>(Ns);
}

double TscRateChange(const TClockPair& Start, const TClockPair& End, double ReferenceHz) {
  if (ReferenceHz <= 0) return 0;
  return std::fabs(TscHz(Start, End) - ReferenceHz) / ReferenceHz;
}

double LargestTscRateChange(std::span<const TClockPair> Readings) {
  // Two readings form a single span, whose rate is the overall rate, so there is nothing to
  // compare.
  if (Readings.size() < 3) return 0;
  const double Overall = TscHz(Readings.front(), Readings.back());
  double Largest = 0;
  size_t From = 0;
  for (size_t I = 1; I < Readings.size(); ++I) {
    // From stays put until the span is long enough. Readings at 0, 0.4, 1.2 and 1.5 ms give one
    // checked span, 0 to 1.2; the last 0.3 ms counts only in the overall rate.
    if (Readings[I].MonotonicNs - Readings[From].MonotonicNs < MINTSCSPANNS) continue;
    Largest = std::max(Largest, TscRateChange(Readings[From], Readings[I], Overall));
    From = I;
  }
  return Largest;
}

TConditionsReport AssessConditions(const TConditionsInput& In) {
  TConditionsReport R;
  auto Warn = [&R](std::string S) { R.Warnings.push_back(std::move(S)); };
  auto Note = [&R](std::string S) { R.Notes.push_back(std::move(S)); };
  const std::string CpuName =
      In.Start.StatCpu >= 0 ? "CPU " + std::to_string(In.Start.StatCpu) : "the CPU in use";

  // With 4 repetitions a side the value is 2 / C(8, 4) = 2 / 70, printed as 0.0286.
  if (In.Repetitions < MINTRUSTEDREPETITIONS) {
    char P[32];
    std::snprintf(P, sizeof P, "%.3g", SmallestTwoSidedP(In.Repetitions, In.Repetitions));
    Warn("Only " + std::to_string(In.Repetitions) +
         " repetitions per kernel were made, fewer than " + std::to_string(MINTRUSTEDREPETITIONS) +
         ": the smallest p-value two kernels can reach is " + P +
         ", so most differences will be reported as ties.");
  }

  if (In.Start.Governor == "unknown") {
    Note(
        "The CPU frequency governor is unknown (this system exposes no cpufreq), so frequency "
        "scaling cannot be ruled out.");
  } else if (In.Start.Governor != "performance") {
    Warn(CpuName + " uses the \"" + In.Start.Governor +
         "\" frequency governor, not \"performance\": its clock may change during the run.");
  }
  // Governors are compared only for the same CPU, since another CPU's differing setting would not
  // be a change.
  if (In.End.Governor != In.Start.Governor && In.End.StatCpu == In.Start.StatCpu)
    Warn("The frequency governor of " + CpuName + " changed during the run, from \"" +
         In.Start.Governor + "\" to \"" + In.End.Governor + "\".");

  // Turbo seen in either snapshot warns; the note needs an unknown start and an end that does not
  // show turbo on.
  if (In.Start.Boost.value_or(false) || In.End.Boost.value_or(false))
    Warn(
        "Turbo boost is on: the clock may rise and fall with temperature and load during the "
        "run.");
  else if (!In.Start.Boost)
    Note("Whether turbo boost is on is unknown on this system.");

  if (In.Start.CurrentKHz && In.End.CurrentKHz && *In.Start.CurrentKHz != *In.End.CurrentKHz)
    Warn("The clock of " + CpuName + " changed during the run, from " +
         std::to_string(*In.Start.CurrentKHz / 1000) + " MHz to " +
         std::to_string(*In.End.CurrentKHz / 1000) + " MHz.");

  if (In.HaveTsc) {
    const double Change = LargestTscRateChange(In.Readings);
    // An overall rate of 3.00 GHz with one span at 3.03 GHz gives 0.01, above the limit of 0.005,
    // and prints as 1.0%.
    if (Change > MAXTSCRATECHANGE) {
      if (In.TscInvariant)
        Warn("The invariant time-stamp counter ran " + Percent(Change) +
             " off its average rate against the monotonic clock during the run: the clock the "
             "timings rest on moved (a virtual machine migration or a clock-source change).");
      else
        Warn("The time-stamp counter's rate changed by " + Percent(Change) +
             " during the run: the processor's clock frequency changed.");
    } else if (In.TscInvariant && !In.Start.CurrentKHz) {
      Note(
          "The time-stamp counter is invariant and this system exposes no cpufreq, so changes "
          "of the core's clock during the run cannot be seen.");
    }
  } else {
    Note("No time-stamp counter was read, so frequency changes during the run cannot be seen.");
  }

  if (In.Start.Thread && In.End.Thread && In.Start.Thread->Cpu != In.End.Thread->Cpu)
    Warn("The measurement moved from CPU " + std::to_string(In.Start.Thread->Cpu) + " to CPU " +
         std::to_string(In.End.Thread->Cpu) +
         " during the run: caches were cold after the move "
         "and the load figure covers CPU " +
         std::to_string(In.Start.Thread->Cpu) + " only.");
  if (const auto Load = OtherLoad(In.Start, In.End)) {
    if (*Load > MAXOTHERLOAD)
      Warn("Other processes kept " + CpuName + " busy " + Percent(*Load) +
           " of the time during the run: some repetitions may include their work.");
  } else {
    Note("The load of other processes on the CPU in use could not be read.");
  }
  return R;
}

}  // namespace trelvik
