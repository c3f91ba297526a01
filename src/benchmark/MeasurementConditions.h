#pragma once
// What the system did around a timing measurement, and the sentences that say when the
// measurement cannot be trusted. The files of /sys and /proc are read through a reader the
// caller passes, so tests feed their own texts; the processor's own flags (invariant
// time-stamp counter) come in as arguments from CPU identification.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// The text of the file at Path, or nothing when it cannot be read.
using TFileReader = std::function<std::optional<std::string>(const std::string& Path)>;
// Reads the real files.
TFileReader SystemFileReader();

// Fewer repetitions per kernel than this draw a warning: with 4 per side the U test's
// smallest p is 0.029, so only fully separated samples could differ at 5%.
constexpr uint32_t MINTRUSTEDREPETITIONS = 5;
// Other processes busy on our CPU for more than this share of the run draw a warning.
constexpr double MAXOTHERLOAD = 0.05;
// A time-stamp counter rate that moves by more than this share within the run draws a warning.
constexpr double MAXTSCRATECHANGE = 0.005;

// One CPU's times from /proc/stat, in clock ticks.
struct TCpuTimes {
  uint64_t Busy = 0;   // user, nice, system, irq, softirq, steal
  uint64_t Total = 0;  // the above plus idle and iowait
};
// The "cpu<Cpu>" line of /proc/stat text; nothing when it is missing or malformed.
std::optional<TCpuTimes> ParseProcStatCpu(std::string_view StatText, int Cpu);

// From /proc/thread-self/stat text: the CPU the thread last ran on and its user plus system
// time in clock ticks (the same ticks as /proc/stat).
struct TThreadTimes {
  int Cpu = -1;
  uint64_t Ticks = 0;
};
std::optional<TThreadTimes> ParseThreadStat(std::string_view ThreadStatText);

// The scaling_governor text, trimmed; "unknown" when the file is absent or empty.
std::string GovernorFromText(const std::optional<std::string>& Text);

// One look at the system, at the start or the end of a run.
struct TConditionsSnapshot {
  std::optional<TThreadTimes> Thread;  // the calling thread
  int StatCpu = -1;                    // the CPU the figures below describe
  std::optional<TCpuTimes> Cpu;
  std::string Governor = "unknown";
  std::optional<int64_t> CurrentKHz;  // scaling_cur_freq
  std::optional<bool> Boost;          // turbo allowed (cpufreq/boost, or intel_pstate/no_turbo)
  // User plus system ticks of every process of the measurement (this one and its runners),
  // when it names its processes; then they, not the calling thread alone, are our own load.
  std::optional<uint64_t> OwnTicks;
};
// Reads /proc/thread-self/stat, /proc/stat and the cpufreq files under Root (Root is "" for
// the real system). The figures are of Cpu, or of the CPU the thread is on when Cpu is -1: the
// end of a run passes the start's CPU so that both snapshots describe the same one.
TConditionsSnapshot TakeConditionsSnapshot(const TFileReader& Read, const std::string& Root = "",
                                           int Cpu = -1);

// User plus system ticks of this process, of the children it has reaped and of the processes
// Pids (under Root's /proc); nothing when one of them cannot be read.
std::optional<uint64_t> MeasurementTicks(const TFileReader& Read, const std::string& Root,
                                         std::span<const int> Pids);

// Share of the CPU's time that others kept it busy between the snapshots: its busy time minus
// our own (the measurement's processes where both snapshots have them, else the thread's),
// over its total time. Nothing when either snapshot lacks the figures or no
// tick passed.
std::optional<double> OtherLoad(const TConditionsSnapshot& Start, const TConditionsSnapshot& End);

// A reading of the time-stamp counter and the monotonic clock (nanoseconds) taken together.
struct TClockPair {
  uint64_t Tsc = 0;
  int64_t MonotonicNs = 0;
};
// Time-stamp counter ticks per second between two readings; 0 when no time passed.
double TscHz(const TClockPair& Start, const TClockPair& End);
// How far the counter's rate between two readings lies from ReferenceHz, as a share of it.
// A non-invariant counter follows the core's clock, so this shows frequency changes; an
// invariant one runs at a fixed rate, so a change means the clock itself moved (a virtual
// machine migrated, a clock source was changed).
double TscRateChange(const TClockPair& Start, const TClockPair& End, double ReferenceHz);
// Spans of the rate check last at least this long (nanoseconds): two clock reads are off by
// some tens of nanoseconds, which must stay far below MAXTSCRATECHANGE of the span.
constexpr int64_t MINTSCSPANNS = 1'000'000;
// The largest TscRateChange of the spans between readings against the rate over all of them;
// consecutive spans shorter than MINTSCSPANNS are joined. 0 for fewer than three readings.
double LargestTscRateChange(std::span<const TClockPair> Readings);

struct TConditionsInput {
  uint32_t Repetitions = 0;
  TConditionsSnapshot Start;
  TConditionsSnapshot End;
  bool HaveTsc = false;  // Readings hold time-stamp counter values
  bool TscInvariant = false;
  std::vector<TClockPair> Readings;  // at the start, between repetitions and at the end
};

struct TConditionsReport {
  std::vector<std::string> Warnings;  // seen: the timings may be off
  std::vector<std::string> Notes;     // could not be checked on this system
};
// Plain English sentences, one per finding.
TConditionsReport AssessConditions(const TConditionsInput& In);

}  // namespace trelvik
