/*
 * Tests how a benchmark run is judged disturbed or steady, from raw kernel text up to the finished
 * sentences. Text in the format of Linux's /proc and /sys is served from an in-memory table of
 * files and comes back as snapshots of a run's start and end. The difference between two snapshots
 * gives the load of other processes, and pairs of counter and clock readings give the drift of the
 * counter's rate. The assessment tests alter one undisturbed run, so changing that shared input
 * shifts the figures their expected sentences quote.
 */
#include "benchmark/MeasurementConditions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace trelvik {
namespace {

// cpu1 and cpu10 both present, so a prefix match would read the wrong line.
const char* const kProcStat =
    "cpu  900 0 300 5000 10 0 5 0 0 0\n"
    "cpu0 100 1 30 600 2 0 1 0 0 0\n"
    "cpu1 200 2 40 700 3 4 5 6 50 0\n"
    "cpu10 9999 0 0 0 0 0 0 0 0 0\n"
    "intr 12345 0 0\n";

TEST(ProcStatTest, BusyAndTotalOfOneCpu) {
  const auto T = ParseProcStatCpu(kProcStat, 1);
  ASSERT_TRUE(T.has_value());
  EXPECT_EQ(T->Busy, 200u + 2 + 40 + 4 + 5 + 6);  // guest (50) is already inside user
  // Idle (700) and iowait (3) count towards the total but not as busy: 257 + 703 = 960.
  EXPECT_EQ(T->Total, T->Busy + 700 + 3);
  EXPECT_EQ(ParseProcStatCpu(kProcStat, 10)->Busy, 9999u);
  EXPECT_FALSE(ParseProcStatCpu(kProcStat, 2).has_value());
  // A field that is no number, or a line with too few fields, gives no result rather than a
  // partial sum.
  EXPECT_FALSE(ParseProcStatCpu("cpu3 1 2 x 4 5 6 7 8\n", 3).has_value());
  EXPECT_FALSE(ParseProcStatCpu("cpu3 1 2 3\n", 3).has_value());
}

// A real line, with a command name that holds spaces and a parenthesis.
std::string ThreadStat(int Cpu, int UTime, int STime) {
  // The name itself holds a closing parenthesis, so the fields must be counted from the last one
  // in the line. UTime and STime land in fields 14 and 15 and Cpu in field 39, as Linux numbers
  // them; adding or dropping a filler number would shift them.
  return "8634 (my (odd) prog) R 8632 8632 17377 0 -1 4194304 101 0 0 0 " + std::to_string(UTime) +
         " " + std::to_string(STime) +
         " 0 0 20 0 1 0 146249 3133440 384 18446744073709551615 94602782486528 94602782506409 "
         "140723828323616 0 0 0 0 0 0 0 0 0 17 " +
         std::to_string(Cpu) + " 0 0 0 0 0 94602782522416 94602782524032\n";
}

TEST(ThreadStatTest, CpuAndOwnTicks) {
  const auto T = ParseThreadStat(ThreadStat(10, 7, 3));
  ASSERT_TRUE(T.has_value());
  EXPECT_EQ(T->Cpu, 10);
  // User and system ticks together, 7 + 3.
  EXPECT_EQ(T->Ticks, 10u);
  EXPECT_FALSE(ParseThreadStat("8634 (cat) R 1 2 3").has_value());
  EXPECT_FALSE(ParseThreadStat("no parenthesis").has_value());
}

// Stands in for the file system. The reader holds a pointer to this object, so it must not outlive
// it, and it sees later changes to Files.
class FakeSystem {
 public:
  std::map<std::string, std::string> Files;
  TFileReader Reader() {
    return [this](const std::string& Path) -> std::optional<std::string> {
      const auto It = Files.find(Path);
      // A path not in the table reads as absent, which is how a test leaves out something a system
      // does not offer.
      if (It == Files.end()) return std::nullopt;
      return It->second;
    };
  }
};

TEST(ConditionsSnapshotTest, ReadsTheFilesOfTheCpuInUse) {
  FakeSystem Sys;
  // The thread's own line names CPU 1, and the per-CPU paths below must be built from that number.
  Sys.Files["/r/proc/thread-self/stat"] = ThreadStat(1, 5, 5);
  Sys.Files["/r/proc/stat"] = kProcStat;
  Sys.Files["/r/sys/devices/system/cpu/cpu1/cpufreq/scaling_governor"] = "powersave\n";
  Sys.Files["/r/sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq"] = "3500000\n";
  Sys.Files["/r/sys/devices/system/cpu/intel_pstate/no_turbo"] = "1\n";
  const TConditionsSnapshot S = TakeConditionsSnapshot(Sys.Reader(), "/r");
  EXPECT_EQ(S.StatCpu, 1);
  ASSERT_TRUE(S.Thread && S.Cpu);
  EXPECT_EQ(S.Cpu->Busy, 257u);
  // The newline that ends the file's text must be gone, or comparisons with a governor's name
  // would fail.
  EXPECT_EQ(S.Governor, "powersave");
  EXPECT_EQ(S.CurrentKHz, 3500000);
  EXPECT_EQ(S.Boost, false);  // no_turbo = 1

  // The end of a run looks at the start's CPU even when the thread has moved.
  const TConditionsSnapshot End = TakeConditionsSnapshot(Sys.Reader(), "/r", 0);
  EXPECT_EQ(End.StatCpu, 0);
  EXPECT_EQ(End.Thread->Cpu, 1);
  // Only cpu1 has a governor file here, so "unknown" shows that CPU 0's path was the one tried.
  EXPECT_EQ(End.Governor, "unknown");

  // This machine's kind: no cpufreq at all.
  Sys.Files.clear();
  // The call below gives no root, so the paths stand without the "/r" prefix.
  Sys.Files["/proc/thread-self/stat"] = ThreadStat(3, 0, 0);
  const TConditionsSnapshot Bare = TakeConditionsSnapshot(Sys.Reader());
  EXPECT_EQ(Bare.Governor, "unknown");
  EXPECT_FALSE(Bare.CurrentKHz || Bare.Boost || Bare.Cpu);
  EXPECT_EQ(GovernorFromText(std::string(" \n")), "unknown");
}

// The thread and the CPU figures name the same CPU, and governor and boost have values that draw
// no warning. OwnTicks stays unset, so the load falls back on the thread's ticks.
TConditionsSnapshot Snapshot(int Cpu, uint64_t Busy, uint64_t Total, uint64_t Own) {
  TConditionsSnapshot S;
  S.Thread = TThreadTimes{Cpu, Own};
  S.StatCpu = Cpu;
  S.Cpu = TCpuTimes{Busy, Total};
  S.Governor = "performance";
  S.Boost = false;
  return S;
}

TEST(OtherLoadTest, BusyTimeOfTheCpuMinusOurOwn) {
  // The CPU was busy for 50 of 100 ticks and 20 of them were ours: (50 - 20) / 100.
  EXPECT_DOUBLE_EQ(*OtherLoad(Snapshot(2, 1000, 5000, 10), Snapshot(2, 1050, 5100, 30)), 0.3);
  // Ticks counted apart: our own time may exceed the CPU's busy time by a little.
  EXPECT_DOUBLE_EQ(*OtherLoad(Snapshot(2, 1000, 5000, 10), Snapshot(2, 1099, 5100, 110)), 0);
  // No figure comes out when the snapshots describe different CPUs, when no ticks passed between
  // them (the divisor would be 0), or when one lacks its CPU times.
  EXPECT_FALSE(OtherLoad(Snapshot(2, 1000, 5000, 10), Snapshot(3, 1050, 5100, 30)).has_value());
  EXPECT_FALSE(OtherLoad(Snapshot(2, 1000, 5000, 10), Snapshot(2, 1000, 5000, 10)).has_value());
  EXPECT_FALSE(OtherLoad(TConditionsSnapshot{}, Snapshot(2, 1050, 5100, 30)).has_value());
}

// The runners that do the measured work are the measurement's own load, not others'.
TEST(OtherLoadTest, TheMeasurementsOwnProcessesAreNotOtherLoad) {
  FakeSystem Sys;
  Sys.Files["/r/proc/self/stat"] = ThreadStat(2, 3, 1);
  Sys.Files["/r/proc/41/stat"] = ThreadStat(2, 60, 10);
  Sys.Files["/r/proc/42/stat"] = ThreadStat(5, 5, 0);
  const std::vector<int> Runners = {41, 42};
  // Ticks count whichever CPU a process ran on: 3 + 1 for this process, 60 + 10 and 5 + 0 for the
  // runners.
  EXPECT_EQ(MeasurementTicks(Sys.Reader(), "/r", Runners), 4u + 70 + 5);
  // Process 43 has no file. A sum without it would pass its work off as others' load, so there is
  // no sum at all.
  EXPECT_FALSE(MeasurementTicks(Sys.Reader(), "/r", std::vector<int>{41, 43}).has_value());
  // A runner ended and reaped meanwhile counts among this process's children's ticks.
  std::string Self = ThreadStat(2, 3, 1);
  // Puts 9 and 2 into the two children's fields, just after the process's own ticks; they add the
  // 11 below.
  Self.replace(Self.find(" 0 0 20 "), 8, " 9 2 20 ");
  Sys.Files["/r/proc/self/stat"] = Self;
  EXPECT_EQ(MeasurementTicks(Sys.Reader(), "/r", Runners), 4u + 11 + 70 + 5);
  // The thread alone did 20 of the 50 busy ticks; its runner did the other 30.
  TConditionsSnapshot Start = Snapshot(2, 1000, 5000, 10), End = Snapshot(2, 1050, 5100, 30);
  Start.OwnTicks = 100;
  End.OwnTicks = 150;
  EXPECT_DOUBLE_EQ(*OtherLoad(Start, End), 0);
  // Now 30 of the 50 busy ticks are ours, which leaves 20 of 100.
  End.OwnTicks = 130;
  EXPECT_DOUBLE_EQ(*OtherLoad(Start, End), 0.2);
  // Without both figures the thread's own time is all that is ours.
  Start.OwnTicks.reset();
  EXPECT_DOUBLE_EQ(*OtherLoad(Start, End), 0.3);
}

TEST(TscRateTest, RateAndItsChangeBetweenReadings) {
  // A pair is counter ticks, then nanoseconds: 3,000,000 ticks in 1 ms. With no time elapsed the
  // rate is 0 instead of a division by zero.
  EXPECT_DOUBLE_EQ(TscHz({1000, 0}, {3001000, 1000000}), 3e9);
  EXPECT_DOUBLE_EQ(TscHz({1000, 5}, {2000, 5}), 0);
  EXPECT_NEAR(TscRateChange({0, 0}, {3030, 1000}, 3e9), 0.01, 1e-12);
  // Spans of 1 ms: steady at 3 GHz, then one span at 3.3 GHz.
  const std::vector<TClockPair> Steady = {
      {0, 0}, {3000000, 1000000}, {6000000, 2000000}, {9000000, 3000000}};
  EXPECT_NEAR(LargestTscRateChange(Steady), 0, 1e-12);
  const std::vector<TClockPair> Jump = {
      {0, 0}, {3000000, 1000000}, {6300000, 2000000}, {9300000, 3000000}};
  // Each span is held against the average of the whole run, not against its neighbour: 9300 ticks
  // per 3 us is 3.1 GHz, and 3.3 GHz lies about 6.5% above it.
  EXPECT_NEAR(LargestTscRateChange(Jump), 3300.0 / 3100 - 1, 1e-12);
  // Two readings make a single span, which has nothing to differ from.
  EXPECT_EQ(LargestTscRateChange(std::vector<TClockPair>(Jump.begin(), Jump.begin() + 2)), 0);
  // Spans too short to time are joined: a 1 us wobble inside the first millisecond is unseen.
  const std::vector<TClockPair> Short = {
      {0, 0}, {3300, 1000}, {3000000, 1000000}, {6000000, 2000000}};
  EXPECT_NEAR(LargestTscRateChange(Short), 0, 1e-12);
}

// The CPU's 10 busy ticks are all our own, so other load is 0, and both counter spans run at 3
// GHz. The cases below rely on this input drawing neither warning nor note.
TConditionsInput GoodRun() {
  TConditionsInput In;
  In.Repetitions = 10;
  In.Start = Snapshot(2, 1000, 5000, 10);
  In.Start.CurrentKHz = 3500000;
  In.End = Snapshot(2, 1010, 6000, 20);
  In.End.CurrentKHz = 3500000;
  In.HaveTsc = true;
  In.TscInvariant = true;
  In.Readings = {{0, 0}, {3000000, 1000000}, {6000000, 2000000}};
  return In;
}

TEST(AssessConditionsTest, ASteadyRunOnAQuietCpuDrawsNoWarning) {
  const TConditionsReport R = AssessConditions(GoodRun());
  // The streamed message is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(R.Warnings.empty()) << R.Warnings.front();
  EXPECT_TRUE(R.Notes.empty()) << R.Notes.front();
}

TEST(AssessConditionsTest, EachUntrustworthyConditionHasItsSentence) {
  struct TCase {
    const char* Name;
    void (*Spoil)(TConditionsInput&);
    std::string Warning;
  };
  // Each case spoils one condition and must draw exactly one sentence. For the load case, 300 busy
  // ticks less our 10, over 1000, make 29.0%; for three repetitions a side, the smallest p is 2 /
  // C(6, 3) = 0.1.
  const TCase Cases[] = {
      {"few repetitions", [](TConditionsInput& In) { In.Repetitions = 3; },
       "Only 3 repetitions per kernel were made, fewer than 5: the smallest p-value two kernels "
       "can reach is 0.1, so most differences will be reported as ties."},
      {"governor", [](TConditionsInput& In) { In.Start.Governor = In.End.Governor = "powersave"; },
       "CPU 2 uses the \"powersave\" frequency governor, not \"performance\": its clock may "
       "change during the run."},
      {"governor changed", [](TConditionsInput& In) { In.End.Governor = "schedutil"; },
       "The frequency governor of CPU 2 changed during the run, from \"performance\" to "
       "\"schedutil\"."},
      {"turbo", [](TConditionsInput& In) { In.Start.Boost = true; },
       "Turbo boost is on: the clock may rise and fall with temperature and load during the "
       "run."},
      {"clock changed", [](TConditionsInput& In) { In.End.CurrentKHz = 2800000; },
       "The clock of CPU 2 changed during the run, from 3500 MHz to 2800 MHz."},
      {"non-invariant counter sped up",
       [](TConditionsInput& In) {
         In.TscInvariant = false;
         // Spans at 3.0 and 3.3 GHz average 3.15 GHz, and 3.3 / 3.15 is 4.8% above 1. The next
         // case uses the same readings with the invariant flag left on, which alone changes the
         // sentence.
         In.Readings = {{0, 0}, {3000000, 1000000}, {6300000, 2000000}};
       },
       "The time-stamp counter's rate changed by 4.8% during the run: the processor's clock "
       "frequency changed."},
      {"invariant counter moved",
       [](TConditionsInput& In) {
         In.Readings = {{0, 0}, {3000000, 1000000}, {6300000, 2000000}};
       },
       "The invariant time-stamp counter ran 4.8% off its average rate against the monotonic "
       "clock during the run: the clock the timings rest on moved (a virtual machine migration "
       "or a clock-source change)."},
      {"load", [](TConditionsInput& In) { In.End.Cpu->Busy = 1300; },
       "Other processes kept CPU 2 busy 29.0% of the time during the run: some repetitions may "
       "include their work."},
      {"moved", [](TConditionsInput& In) { In.End.Thread->Cpu = 5; },
       "The measurement moved from CPU 2 to CPU 5 during the run: caches were cold after the "
       "move and the load figure covers CPU 2 only."},
  };
  for (const TCase& C : Cases) {
    TConditionsInput In = GoodRun();
    C.Spoil(In);
    const TConditionsReport R = AssessConditions(In);
    // ASSERT, because the next line reads the first element.
    ASSERT_EQ(R.Warnings.size(), 1u) << C.Name;
    EXPECT_EQ(R.Warnings[0], C.Warning) << C.Name;
  }
}

TEST(AssessConditionsTest, WhatThisSystemCannotShowIsANoteNotAWarning) {
  TConditionsInput In = GoodRun();
  In.Start.Governor = In.End.Governor = "unknown";
  In.Start.CurrentKHz = In.End.CurrentKHz = std::nullopt;
  In.Start.Boost = In.End.Boost = std::nullopt;
  // One end without CPU times is enough to leave the load unknown.
  In.End.Cpu.reset();
  const TConditionsReport R = AssessConditions(In);
  EXPECT_TRUE(R.Warnings.empty());
  const std::vector<std::string> Expected = {
      "The CPU frequency governor is unknown (this system exposes no cpufreq), so frequency "
      "scaling cannot be ruled out.",
      "Whether turbo boost is on is unknown on this system.",
      "The time-stamp counter is invariant and this system exposes no cpufreq, so changes of the "
      "core's clock during the run cannot be seen.",
      "The load of other processes on the CPU in use could not be read."};
  // Compares whole lists, so the order of the notes matters too.
  EXPECT_EQ(R.Notes, Expected);
}

}  // namespace
}  // namespace trelvik
