/*
 * Runs each kernel through a TKernelRunner and returns one TKernelResult per kernel, in the order
 * given. The accuracy path sends shared input blocks through CallAll and has the copied outputs
 * judged. The timing path gives each kernel a trial, keeps the runners that pass in a TRunnerPool,
 * hands MeasureTimingStatistics a callback for each, and maps its ranking back to the results. A
 * kernel that fails its accuracy calls or its trial keeps a result with a Reason, while a failed
 * repetition throws from its callback. AddSpeedups reads the timing records, so it belongs after
 * MeasureTimingOf.
 */
#include "Measurements.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "accuracy/Accuracy.h"
#include "base/Clock.h"
#include "base/Exceptions.h"
#include "benchmark/SpeedUp.h"
#include "benchmark/TimingHarness.h"
#include "benchmark/TimingStatistics.h"
#include "sysinfo/SysInfoPlatform.h"

namespace trelvik {
namespace {

// Both measurements and the pool's restarts build their options here, so a runner started in
// mid-measurement has the same confinement demand as the one it replaces.
TRunnerOptions OptionsFor(const TMeasureKernel& K, const TMeasureSetup& Setup) {
  TRunnerOptions O;
  O.RunnerPath = Setup.RunnerPath;
  O.KernelName = K.Name;
  O.PluginFile = K.PluginFile;
  O.Limits.RequireConfinement = Setup.RequireConfinement;
  return O;
}

}  // namespace

// Setup.Note may be left empty, and calling an empty std::function throws, hence the test before
// the call.
void SayRunnerNote(TKernelRunner& Runner, const TMeasureSetup& Setup) {
  if (Setup.Note && !Runner.Note().empty()) Setup.Note(Runner.Note());
}

namespace {

// Fills in who the kernel is and how it was confined before any job runs, so a kernel that fails
// later still has a complete identity in its result.
TKernelResult Record(const TMeasureKernel& K, TKernelRunner& Runner, const TMeasureSetup& Setup) {
  SayRunnerNote(Runner, Setup);
  TKernelResult R;
  R.Name = K.Name;
  R.PluginFile = K.PluginFile;
  R.Digit = std::string(1, Runner.Digit());
  R.Confinement = ConfinementOf(Runner);
  return R;
}

// The runners of a timing measurement, at most a bound alive at once: a kernel whose turn
// comes without a runner gets a new one, and the runner whose turn was longest ago is ended
// to make room.
class TRunnerPool {
 public:
  // Setup is kept by reference and read again whenever a runner is started, so it must outlive the
  // pool.
  explicit TRunnerPool(const TMeasureSetup& Setup) : FSetup(Setup) {}

  // Kernel number Add returns, with the runner of its trial.
  size_t Add(const TMeasureKernel& K, std::unique_ptr<TKernelRunner> Runner) {
    // The slot goes in without its runner, so that MakeRoom can leave it out of the count by its
    // index. Slots are never removed, which keeps returned numbers valid after their runners have
    // ended.
    FSlots.push_back({K, nullptr, 0});
    MakeRoom(FSlots.size() - 1);
    FSlots.back().Runner = std::move(Runner);
    FSlots.back().LastUse = ++FClock;
    return FSlots.size() - 1;
  }
  // The reference holds only until the next Get, Add or Reserve, any of which may end this runner
  // to make room.
  TKernelRunner& Get(size_t I) {
    TSlot& slot = FSlots[I];
    if (!slot.Runner) {
      MakeRoom(I);
      slot.Runner = std::make_unique<TKernelRunner>(*FSetup.Data, OptionsFor(slot.Kernel, FSetup));
    }
    slot.LastUse = ++FClock;
    return *slot.Runner;
  }
  // Room for one more runner, the next kernel's trial.
  void Reserve() { MakeRoom(FSlots.size()); }
  std::vector<int> Pids() const {
    std::vector<int> pids;
    for (const TSlot& slot : FSlots)
      if (slot.Runner) pids.push_back(static_cast<int>(slot.Runner->Pid()));
    return pids;
  }

 private:
  struct TSlot {
    TMeasureKernel Kernel;
    std::unique_ptr<TKernelRunner> Runner;
    uint64_t LastUse = 0;
  };
  // Ends runners, longest unused first, until one more (Keep's) fits.
  void MakeRoom(size_t Keep) {
    // MaxRunners 0 counts as 1, because the runner about to be used has to exist. With a bound of
    // 8 the loop stops once 7 others are alive, leaving the eighth place for Keep or for a trial's
    // runner.
    const size_t bound = std::max<size_t>(FSetup.MaxRunners, 1);
    for (;;) {
      size_t alive = 0;
      TSlot* oldest = nullptr;
      for (size_t i = 0; i < FSlots.size(); ++i) {
        if (!FSlots[i].Runner || i == Keep) continue;
        ++alive;
        if (oldest == nullptr || FSlots[i].LastUse < oldest->LastUse) oldest = &FSlots[i];
      }
      if (alive < bound || oldest == nullptr) return;
      oldest->Runner.reset();
    }
  }

  const TMeasureSetup& FSetup;
  std::vector<TSlot> FSlots;
  // A count of uses, not a time: each use takes the next number, so no two used slots tie and the
  // smallest LastUse is the one longest unused.
  uint64_t FClock = 0;
};

// The record is filled by position, so this order must follow its fields; two swapped figures of
// the same type would still compile.
TAccuracyFiguresRecord FiguresRecord(const TAccuracyFigures& F) {
  return {
      F.Blocks,           F.PeakError, F.WorstPositionMSE, F.OverallMSE, F.WorstPositionMeanError,
      F.OverallMeanError, F.Within()};
}

std::vector<TTestData> AsTestData(const std::vector<TAccuracyBlock>& Blocks) {
  std::vector<TTestData> Sets(Blocks.size());
  for (size_t I = 0; I < Blocks.size(); ++I) {
    std::copy(std::begin(Blocks[I].Coef), std::end(Blocks[I].Coef), std::begin(Sets[I].Coef));
    std::copy(std::begin(Blocks[I].Quant), std::end(Blocks[I].Quant), std::begin(Sets[I].Quant));
  }
  return Sets;
}

// Calls the runner's kernel on every set, as many per job as the exchange area holds. Raises
// Exception with the runner's reason when a call fails.
std::vector<TAccuracyOutput> CallAll(TKernelRunner& Runner, std::span<const TTestData> Sets,
                                     size_t PerJob) {
  // PerJob must be above zero or the loop would not advance. With 2500 sets and 1000 per job, the
  // jobs hold 1000, 1000 and 500; if the second stops after 4 blocks, the message names block 1000
  // + 4 + 1 = 1005, counted from one.
  std::vector<TAccuracyOutput> Outputs;
  Outputs.reserve(Sets.size());
  for (size_t At = 0; At < Sets.size(); At += PerJob) {
    const std::span<const TTestData> Part = Sets.subspan(At, std::min(PerJob, Sets.size() - At));
    const TCallOutcome Outcome = Runner.Run({Part, false});
    if (Outcome.Done != Part.size())
      throw Exception("block " + std::to_string(At + Outcome.Done + 1) + ": " + Outcome.Reason);
    for (const TBlockOutput& O : Runner.Outputs().first(Part.size())) {
      TAccuracyOutput& Copy = Outputs.emplace_back();
      std::copy(std::begin(O.Sample), std::end(O.Sample), std::begin(Copy.Sample));
    }
  }
  return Outputs;
}

bool TscInvariant() {
  TSysInfoPlatform& P = SysInfoPlatform();
  // Leaf 0x80000000 returns the highest extended leaf. It is asked first because a leaf beyond
  // that limit gives no meaningful answer; bit 8 of EDX in leaf 0x80000007 then reports the
  // invariant time stamp counter.
  if (!P.CpuidAvailable() || P.Cpuid(0x80000000, 0).EAX < 0x80000007) return false;
  return (P.Cpuid(0x80000007, 0).EDX & (1u << 8)) != 0;
}

}  // namespace

std::vector<TKernelResult> MeasureAccuracyOf(const std::vector<TMeasureKernel>& Kernels,
                                             const TMeasureSetup& Setup, int BlocksPerRun) {
  // The inputs and their double-precision references are the same for every kernel.
  const TAccuracyInputs Inputs = MakeAccuracyInputs(BlocksPerRun);
  std::vector<std::vector<TTestData>> RunSets;
  for (const auto& Blocks : Inputs.Runs) RunSets.push_back(AsTestData(Blocks));
  const std::vector<TTestData> ZeroSet = AsTestData({Inputs.Zero});
  const std::span<const TTestData> Bench = Setup.Data->Benchmark();
  const std::vector<TAccuracyBlock> DataBlocks = MakeDataBlocks<TTestData>(Bench);
  const size_t PerJob = Setup.Data->MaxBlocks();

  // One step per run of blocks, one for the zero block and one for the benchmark data. With 6 runs
  // and 3 kernels that makes 3 * (6 + 2) = 24.
  const size_t Steps = Kernels.size() * (RunSets.size() + 2);
  size_t Done = 0;
  auto Step = [&] {
    ++Done;
    if (Setup.Progress) Setup.Progress(Done, Steps);
  };
  std::vector<TKernelResult> Results;
  for (const TMeasureKernel& K : Kernels) {
    TKernelRunner Runner(*Setup.Data, OptionsFor(K, Setup));
    TKernelResult R = Record(K, Runner, Setup);
    const size_t Before = Done;
    try {
      std::vector<std::vector<TAccuracyOutput>> Outputs;
      for (const auto& Sets : RunSets) {
        Outputs.push_back(CallAll(Runner, Sets, PerJob));
        Step();
      }
      const std::vector<TAccuracyOutput> Zero = CallAll(Runner, ZeroSet, PerJob);
      Step();
      const TAccuracyResult A = JudgeAccuracy(Inputs, Outputs, Zero.front());
      // Built apart and stored in R only after the last call has succeeded, so a failure on the
      // benchmark data leaves no partial figures behind.
      TAccuracyRecord Rec;
      for (const TAccuracyRun& Run : A.Runs)
        Rec.Runs.push_back(
            {Run.Range.Low, Run.Range.High, Run.Range.Negated, FiguresRecord(Run.Figures)});
      Rec.Worst = FiguresRecord(A.Worst);
      Rec.AllZeroPassed = A.AllZeroPassed;
      if (!DataBlocks.empty())
        Rec.Data = FiguresRecord(MeasureAccuracy(DataBlocks, CallAll(Runner, Bench, PerJob)));
      Step();
      R.Accuracy = Rec;
    } catch (const Exception& E) {
      // The failed kernel's remaining steps are reported as done, so the next kernel starts from
      // the right count and the total is still reached.
      R.Reason = E.Message();
      while (Done < Before + RunSets.size() + 2) Step();
    }
    Results.push_back(R);
  }
  return Results;
}

std::vector<TKernelResult> MeasureTimingOf(const std::vector<TMeasureKernel>& Kernels,
                                           const TMeasureSetup& Setup, uint32_t Repetitions,
                                           TTimingSummary& Summary) {
  const size_t Steps = Kernels.size() * (1 + size_t{Repetitions});
  size_t Done = 0;
  auto Step = [&] {
    ++Done;
    if (Setup.Progress) Setup.Progress(Done, Steps);
  };
  // One runner per kernel for the whole measurement where they fit the bound, so the
  // repetitions time the kernel, not the start of a process; beyond it, later runners start
  // as their kernels' turns come.
  TRunnerPool Runners(Setup);
  std::vector<TKernelResult> Results;
  std::vector<TTimingKernel> Timed;
  std::vector<size_t> TimedIndex;
  for (const TMeasureKernel& K : Kernels) {
    // Room is made before the trial's runner starts, since that runner is alive before the pool
    // holds it. If the trial fails, it ends with this pass of the loop.
    Runners.Reserve();
    auto Runner = std::make_unique<TKernelRunner>(*Setup.Data, OptionsFor(K, Setup));
    Results.push_back(Record(K, *Runner, Setup));
    // The trial: a kernel that cannot be timed would end the whole measurement.
    const TTimingOutcome Trial = Runner->Time();
    Step();
    // Every repetition is timed as the trial is: by the program's clock, inputs varied, calls
    // checked (a repetition that fails a check ends the measurement).
    Results.back().TimingChecks = TTimingChecks{true, true, Trial.CheckedCalls};
    if (!Trial.Ok) {
      Results.back().TimingChecks.reset();
      Results.back().Reason = Trial.Reason;
      Done += Repetitions;
      continue;
    }
    const size_t Slot = Runners.Add(K, std::move(Runner));
    // The callback keeps the slot number, not a runner, because the pool may have replaced the
    // runner between two calls. It refers to Runners and Step, so it must not be called after this
    // function returns.
    Timed.push_back({K.Name, [&Runners, Slot, &Step, Name = K.Name]() -> int64_t {
                       const TTimingOutcome T = Runners.Get(Slot).Time();
                       Step();
                       if (!T.Ok) throw Exception(Name + ": " + T.Reason);
                       return std::min(T.Ticks[0], T.Ticks[1]);
                     }});
    // Ranking entries count only timed kernels. If the second of three fails its trial, TimedIndex
    // is {0, 2}, and an entry with Index 1 leads to Results[2].
    TimedIndex.push_back(Results.size() - 1);
  }
  Summary.Repetitions = static_cast<int>(Repetitions);
  // With nothing timed, the summary has only its Repetitions set and its other fields stay as the
  // caller passed them.
  if (Timed.empty()) return Results;

  TTimingOptions Options;
  Options.Repetitions = Repetitions;
  Options.Frequency = MonotonicFrequency;
  Options.BlocksPerRun =
      double{MAXNOOFRUNSSUB1} * static_cast<double>(Setup.Data->Benchmark().size());
  Options.TscInvariant = TscInvariant();
  Options.Reader = SystemFileReader();
  // Asked for anew at each call, because process ids change when the pool ends and restarts
  // runners.
  Options.OwnProcesses = [&Runners] { return Runners.Pids(); };
  const TTimingStatistics S = MeasureTimingStatistics(Timed, Options);

  Summary.Alpha = S.Ranking.Alpha;
  Summary.CyclesLabel = S.CyclesLabel;
  Summary.Resolution = S.Ranking.Resolution;
  Summary.Warnings = S.Conditions.Warnings;
  Summary.Notes = S.Conditions.Notes;
  const std::vector<int> Ranks = RankNumbers(S.Ranking);
  for (size_t I = 0; I < S.Ranking.Entries.size(); ++I) {
    const TRankedEntry& E = S.Ranking.Entries[I];
    const bool First = I == 0;
    const TKernelTiming& K = S.Kernels[E.Index];
    TTimingRecord T;
    T.NsPerBlock = K.NsPerBlock;
    T.MedianNs = K.MedianNs;
    T.MadNs = K.MadNs;
    T.IntervalLow = K.Interval.Low;
    T.IntervalHigh = K.Interval.High;
    T.IntervalCoverage = K.Interval.Coverage;
    T.MedianCycles = K.MedianCycles;
    T.Rank = Ranks[I];
    T.TieWithPrevious = E.TieWithPrevious;
    if (!First) T.PWithPrevious = E.P;
    TKernelResult& R = Results[TimedIndex[E.Index]];
    R.NsPerBlock = K.MedianNs;
    R.Timing = T;
  }
  return Results;
}

void AddSpeedups(std::vector<TKernelResult>& Results, const std::string& Reference) {
  // A plug-in of the same name is passed over, and so is a built-in without a timing. Without a
  // match, or with a median that is not positive, no result is changed.
  const auto Ref = std::find_if(Results.begin(), Results.end(), [&](const TKernelResult& R) {
    return R.Name == Reference && R.PluginFile.empty() && R.Timing;
  });
  if (Ref == Results.end() || Ref->Timing->MedianNs <= 0) return;
  const TTimingRecord Yardstick = *Ref->Timing;
  // The reference is compared with itself too. A result without timing, or for which SpeedUpOver
  // returns nothing, keeps its field as it was.
  for (TKernelResult& R : Results)
    if (R.Timing)
      if (const std::optional<TSpeedUp> S = SpeedUpOver(R.Timing->NsPerBlock, Yardstick.NsPerBlock))
        R.SpeedupVsReference = S->Value;
}

}  // namespace trelvik
