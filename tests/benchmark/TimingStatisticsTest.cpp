/*
 * Runs the repeated measurement of several kernels with scripted jobs in place of real ones, so
 * that call order, medians, ranking and warnings can be worked out by hand. Each job returns a
 * tick count, which becomes nanoseconds per block and then feeds the statistics, while a file
 * reader, if given, supplies the system's state before and after. The last test covers the adapter
 * that turns a kernel, its data and a tick counter into such a job.
 */
#include "benchmark/TimingStatistics.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <vector>

namespace trelvik {
namespace {

// Jobs that note their turn and hand out scripted tick counts, one per repetition.
struct TScriptedJobs {
  // Shared by all jobs: the index of each kernel in the order the calls were made.
  std::vector<size_t> Order;
  std::vector<TTimingKernel> Kernels;
  void Add(const std::string& Name, std::vector<int64_t> Ticks) {
    const size_t Index = Kernels.size();
    // The job holds a pointer to this struct, which must therefore stay in place while its jobs
    // are in use. Call belongs to the job, so each kernel steps through its own script, and at()
    // throws once that script is used up.
    Kernels.push_back({Name, [this, Index, Ticks, Call = size_t{0}]() mutable {
                         Order.push_back(Index);
                         return Ticks.at(Call++);
                       }});
  }
};

TEST(MeasureTimingStatisticsTest, InterleavesTheKernelsInARotatingOrder) {
  TScriptedJobs Jobs;
  for (const char* Name : {"A", "B", "C"}) Jobs.Add(Name, std::vector<int64_t>(4, 1000));
  TTimingOptions Options;
  Options.Repetitions = 4;
  Options.BlocksPerRun = 10;
  MeasureTimingStatistics(Jobs.Kernels, Options);
  // Each repetition starts one kernel further on: 0 1 2, then 1 2 0, then 2 0 1, and the fourth is
  // back at 0 1 2.
  const std::vector<size_t> Expected = {0, 1, 2, 1, 2, 0, 2, 0, 1, 0, 1, 2};
  EXPECT_EQ(Jobs.Order, Expected);
}

TEST(MeasureTimingStatisticsTest, SamplesBecomeNanosecondsPerBlockRankedWithTies) {
  TScriptedJobs Jobs;
  // Ticks at 1 MHz over 1000 blocks: 1 tick = 1 ns per block. "Slow" is 10% above "Fast";
  // "Also fast" interleaves with "Fast".
  Jobs.Add("Slow", {1100, 1102, 1104, 1106, 1108, 1110, 1112, 1114, 1116, 1500});
  Jobs.Add("Fast", {1000, 1002, 1004, 1006, 1008, 1010, 1012, 1014, 1016, 1018});
  Jobs.Add("Also fast", {1001, 1003, 1005, 1007, 1009, 1011, 1013, 1015, 1017, 1019});
  TTimingOptions Options;
  Options.Frequency = 1'000'000;
  Options.BlocksPerRun = 1000;
  const TTimingStatistics S = MeasureTimingStatistics(Jobs.Kernels, Options);

  ASSERT_EQ(S.Kernels.size(), 3u);
  const TKernelTiming& Slow = S.Kernels[0];
  EXPECT_EQ(Slow.Name, "Slow");
  ASSERT_EQ(Slow.NsPerBlock.size(), 10u);
  EXPECT_DOUBLE_EQ(Slow.NsPerBlock[9], 1500);  // repetition order, not sorted
  EXPECT_DOUBLE_EQ(Slow.MedianNs, 1109);       // the outlier does not move it
  // Around 1109 the sorted deviations are 1 1 3 3 5 5 7 7 9 391, whose middle two are both 5. The
  // interval below runs from the 2nd to the 9th of the ten sorted values, which leaves the outlier
  // outside.
  EXPECT_DOUBLE_EQ(Slow.MadNs, 5);
  EXPECT_DOUBLE_EQ(Slow.Interval.Low, 1102);
  EXPECT_DOUBLE_EQ(Slow.Interval.High, 1116);

  ASSERT_EQ(S.Ranking.Entries.size(), 3u);
  // Entries run from fastest to slowest, and Index points back into S.Kernels, which keeps the
  // order the jobs were given in.
  EXPECT_EQ(S.Ranking.Entries[0].Index, 1u);
  EXPECT_EQ(S.Ranking.Entries[1].Index, 2u);
  EXPECT_TRUE(S.Ranking.Entries[1].TieWithPrevious);
  EXPECT_EQ(S.Ranking.Entries[2].Index, 0u);
  EXPECT_FALSE(S.Ranking.Entries[2].TieWithPrevious);
  ASSERT_TRUE(S.Ranking.Resolution.has_value());
  // The step is measured from the neighbour in the ranking, "Also fast" with median 1010, not from
  // the fastest kernel at 1009. The tie between those two does not count as a resolved step.
  EXPECT_NEAR(*S.Ranking.Resolution, 1109.0 / 1010 - 1, 1e-12);

  // Without a reader the system is not looked at; ten repetitions draw no warning.
  EXPECT_TRUE(S.Conditions.Warnings.empty());
  EXPECT_LE(S.JobNs, S.TotalNs);
  EXPECT_EQ(S.CyclesLabel, "unknown");  // the caller did not vouch for the counter
  EXPECT_FALSE(Slow.MedianCycles.has_value());
}

TEST(MeasureTimingStatisticsTest, ReferenceCyclesOnlyForAnInvariantCounter) {
  TScriptedJobs Jobs;
  Jobs.Add("K", std::vector<int64_t>(5, 2000));
  TTimingOptions Options;
  Options.Repetitions = 5;
  Options.BlocksPerRun = 1000;  // 2 ns per block
  Options.TscInvariant = true;
  const TTimingStatistics S = MeasureTimingStatistics(Jobs.Kernels, Options);
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(S.CyclesLabel, "reference cycles");
  // Cycles are the time per block multiplied by the counter's rate, so 2 ns at 0.1 to 10 GHz must
  // give between 0.2 and 20.
  ASSERT_TRUE(S.Kernels[0].MedianCycles.has_value());
  // Whatever the counter's rate, it lies between 100 MHz and 10 GHz.
  EXPECT_GT(*S.Kernels[0].MedianCycles, 2 * 0.1);
  EXPECT_LT(*S.Kernels[0].MedianCycles, 2 * 10.0);
#else
  // On other processors the caller's word alone does not earn the label.
  EXPECT_EQ(S.CyclesLabel, "unknown");
#endif
}

TEST(MeasureTimingStatisticsTest, FewRepetitionsAreWarnedAboutAndAJobErrorEndsTheRun) {
  TScriptedJobs Jobs;
  Jobs.Add("K", {1, 2, 3});
  TTimingOptions Options;
  Options.Repetitions = 3;
  Options.BlocksPerRun = 1;
  const TTimingStatistics S = MeasureTimingStatistics(Jobs.Kernels, Options);
  // The number of repetitions is judged even though no reader was given.
  ASSERT_EQ(S.Conditions.Warnings.size(), 1u);
  EXPECT_TRUE(S.Conditions.Warnings[0].starts_with("Only 3 repetitions"));

  Options.Repetitions = 4;  // one more call than scripted: the job raises
  // The job's own exception type reaches the caller unchanged.
  EXPECT_THROW(MeasureTimingStatistics(Jobs.Kernels, Options), std::out_of_range);
}

TEST(MeasureTimingStatisticsTest, ReadsTheSystemBeforeAndAfterThroughTheReader) {
  // Counts attempts by path, including those that find no file.
  std::map<std::string, int> Reads;
  TScriptedJobs Jobs;
  Jobs.Add("K", std::vector<int64_t>(10, 5));
  TTimingOptions Options;
  Options.BlocksPerRun = 1;
  Options.Root = "/fake";
  Options.Reader = [&Reads](const std::string& Path) -> std::optional<std::string> {
    ++Reads[Path];
    if (Path == "/fake/proc/thread-self/stat")
      return "1 (x) R 0 0 0 0 0 0 0 0 0 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 4\n";
    // The thread's line ends in CPU 4, so this path is asked for only if that number was used to
    // build it.
    if (Path == "/fake/sys/devices/system/cpu/cpu4/cpufreq/scaling_governor") return "ondemand";
    return std::nullopt;
  };
  const TTimingStatistics S = MeasureTimingStatistics(Jobs.Kernels, Options);
  EXPECT_EQ(Reads["/fake/proc/thread-self/stat"], 2);
  // Tried at both ends of the run, although the first attempt already found nothing.
  EXPECT_EQ(Reads["/fake/proc/stat"], 2);
  ASSERT_FALSE(S.Conditions.Warnings.empty());
  EXPECT_EQ(S.Conditions.Warnings[0],
            "CPU 4 uses the \"ondemand\" frequency governor, not \"performance\": its clock may "
            "change during the run.");
}

struct TData {
  TsdCoefBlock Coef;
  TsdIntArray64 Quant;
};

// Does no work, so the job's result comes from the scripted counter alone.
void NoKernel(TsdCoefBlock&, TsdIntArray64&, TsdSampleBlock&, TsdIntArray64&) {}

// Counts 0, 700, 1000, 1400: the first run takes 700 ticks, the second 400.
class TScriptedCounter final : public TTickCounter {
 public:
  bool QueryPerformanceCounter(int64_t& Count) override {
    static constexpr int64_t Counts[] = {0, 700, 1000, 1400};
    // Wraps after four reads, so a job call that makes exactly four leaves the script at its start
    // for the next call.
    Count = Counts[Reads++ % 4];
    return true;
  }
  int Reads = 0;
};

TEST(HarnessJobTest, OneSubBenchmark1ReturningItsBestRun) {
  // The script holds two runs of two reads each; another number of reruns would make the expected
  // values below meaningless, so it stops the build instead.
  static_assert(NOOFRERUNS == 2);
  const std::vector<TData> Data(3);
  TScriptedCounter Counter;
  auto Job = HarnessJob<TData>(NoKernel, Data, Counter, 1000);
  // The smaller of 700 - 0 and 1400 - 1000.
  EXPECT_EQ(Job(), 400);
  EXPECT_EQ(Counter.Reads, 4);
  EXPECT_EQ(Job(), 400);
}

}  // namespace
}  // namespace trelvik
