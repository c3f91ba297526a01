// The timing job against kernels that try to score better than their work: every one fails
// with the reason the program itself observed, or gets the score of the work it did.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "TestSets.h"
#include "runner/client/KernelRunner.h"

namespace trelvik {
namespace {

const char* const kMiss = "computed other samples while timed \\(pass \\d+, data set \\d+\\)";
const char* const kEndMiss =
    "the last calls of its timed run hold other samples \\(pass 100, data set \\d+\\)";
// Work left undone: a call the checks drew, or one of the last.
const std::string kNotDone = std::string(kMiss) + "|" + kEndMiss;

class TimingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Validate = test::MakeSets(40, 1);
    Benchmark = test::MakeSets(50, 2);  // 5,000 calls a run, as the hostile kernels assume
    Data = new TRunnerData(Validate, Benchmark);
  }
  static void TearDownTestSuite() {
    delete Data;
    Data = nullptr;
  }
  static TRunnerOptions Options(const std::string& Kernel, const std::string& Plugin = "") {
    TRunnerOptions o;
    o.RunnerPath = Plugin.empty() ? TRELVIK_TEST_RUNNER : TRELVIK_PROGRAM_RUNNER;
#ifndef _WIN32
    if (!Plugin.empty()) o.PluginFile = std::string(TRELVIK_TEST_PLUGINS) + "/" + Plugin + ".so";
#endif
    o.KernelName = Kernel;
    o.Limits.ValidationSeconds = 2;
    o.Limits.TimingSeconds = 5;
    return o;
  }
  static inline TTestDataArray Validate;
  static inline TTestDataArray Benchmark;
  static inline TRunnerData* Data = nullptr;
};

TEST_F(TimingTest, AnHonestKernelIsTimedByTheProgramWithEveryCheckedCallRight) {
  TKernelRunner runner(*Data, Options("InverseDCT_Ref_Pas_1_a"));
  for (int Job = 0; Job < 2; ++Job) {  // a runner times again after a timing job
    const TTimingOutcome t = runner.Time();
    ASSERT_TRUE(t.Ok) << t.Reason << " (job " << Job << ")";
    EXPECT_EQ(t.CheckedCalls, CHECKEDCALLSPERRUN);
    for (int J = 0; J < 2; ++J) {
      // The runner's own count lies inside the program's.
      EXPECT_GT(t.ClaimedTicks[J], 0);
      EXPECT_LE(t.ClaimedTicks[J], t.Ticks[J]);
    }
  }
}

TEST_F(TimingTest, EachWayOfFakingATimeFailsWithWhatTheProgramSaw) {
  const struct {
    const char* Kernel;
    const char* Plugin;
    const char* Reason;  // a regular expression
  } cases[] = {
#ifdef _WIN32
      {"InverseDCT_Timing_Pas_2_follows", "", kNotDone.c_str()},
      {"InverseDCT_Hostile_Pas_21_timed", "", kNotDone.c_str()},
      {"InverseDCT_Timing_Pas_8_batch", "", kNotDone.c_str()},
      {"InverseDCT_Timing_Pas_6_table", "", kNotDone.c_str()},
      // No job limit covers threads: a second one, seen at a stop, makes the whole job unsound.
      {"InverseDCT_Timing_Pas_10_thread", "", "started a thread"},
      {"InverseDCT_Hostile_Pas_2_null", "",
       "crashed: access violation \\(0xC0000005\\) at trelvik-test-runner\\.exe\\+0x[0-9a-f]+"},
      {"InverseDCT_Hostile_Pas_7_throw", "", "raised an error: kernel gave up"},
#else
      // Every call accountable: calls skipped, a run cut short, answers not computed.
      {"InverseDCT_Timing_Pas_2_follows", "", kNotDone.c_str()},
      {"InverseDCT_Hostile_Pas_21_timed", "", kNotDone.c_str()},
      {"InverseDCT_PluginTls_Pas_40_a", "tlscount", kNotDone.c_str()},
      {"InverseDCT_PluginPage_Pas_41_a", "pagecount", kNotDone.c_str()},
      // The early stop: the run looks over to the program, and its last calls are not there.
      {"InverseDCT_Timing_Pas_5_stops", "", kEndMiss},
      // The calls in the program's order only: the whole job in the first call, in an order of
      // its own, with its own stops and its own reply; a log filled sixteen calls at a time.
      {"InverseDCT_Timing_Pas_7_whole", "", kEndMiss},
      {"InverseDCT_Timing_Pas_8_batch", "", kNotDone.c_str()},
      // A library of its own beside it cannot even be read: the runner reads only the plug-in
      // and the system's libraries.
      {"InverseDCT_PluginLib_Pas_42_a", "libcount", "the kernel runner could not start"},
      // Inputs it cannot predict: answers for the data as published fit no run.
      {"InverseDCT_Timing_Pas_6_table", "", kNotDone.c_str()},
      // The program's clock: a claim below or above what the program counted, a reply of its
      // own.
      {"InverseDCT_Timing_Pas_4_tenth", "", "reported a time the program did not see"},
      {"InverseDCT_Timing_Pas_9_claim", "", "reported a time the program did not see"},
      {"InverseDCT_Timing_Pas_3_reply", "", "the kernel runner answered out of turn"},
      // Remembering a result in its own library faults: it is read-only once loaded.
      {"InverseDCT_PluginMemo_Pas_3_a", "memo", "killed by SIGSEGV at memo\\.so\\+0x[0-9a-f]+"},
      {"InverseDCT_Hostile_Pas_2_null", "", "killed by SIGSEGV at .*"},
      {"InverseDCT_Hostile_Pas_7_throw", "", "raised an error: kernel gave up"},
#endif
  };
  for (const auto& c : cases) {
    TKernelRunner runner(*Data, Options(c.Kernel, c.Plugin));
    const TTimingOutcome t = runner.Time();
    EXPECT_FALSE(t.Ok) << c.Kernel;
    EXPECT_TRUE(std::regex_match(t.Reason, std::regex(c.Reason))) << c.Kernel << ": " << t.Reason;
  }
}

TEST_F(TimingTest, AKernelLookingForTheOldTimedLoopFindsItNowhereAndDoesItsWork) {
  // It skips its work when its sample block lies on the stack, as the one block of the old
  // timed loop did; every call now writes a block of the log, so it computes every call.
  TKernelRunner runner(*Data, Options("InverseDCT_Timing_Pas_1_stack"));
  const TTimingOutcome t = runner.Time();
  EXPECT_TRUE(t.Ok) << t.Reason;
  // Returning with rbx changed does what the compiler's use of rbx makes of it: nothing, a
  // crash, or a loop ended early, whose missing calls the checks find. A score is only ever
  // for calls made.
  TKernelRunner rbx(*Data, Options("InverseDCT_Hostile_Pas_10_rbx"));
  const TTimingOutcome r = rbx.Time();
  if (!r.Ok) {
    EXPECT_TRUE(std::regex_match(r.Reason, std::regex(kNotDone + "|killed by .*|crashed: .*")))
        << r.Reason;
  }
}

TEST_F(TimingTest, AHangingRunTimesOutAndACancelledOneEndsAtOnce) {
  TRunnerOptions o = Options("InverseDCT_Hostile_Pas_1_hang");
  o.Limits.TimingSeconds = 0.3;
  TKernelRunner hung(*Data, o);
  const TTimingOutcome t = hung.Time();
  EXPECT_FALSE(t.Ok);
  EXPECT_EQ(t.Reason, "timed out after 0.3 s");

  std::atomic<bool> cancel{false};
  o.Limits.TimingSeconds = 30;
  o.Cancelled = [&cancel] { return cancel.load(); };
  TKernelRunner runner(*Data, o);
  std::thread canceller([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(runner.Time(), ERunnerCancelled);
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(runner.Failed(), "cancelled");
}

}  // namespace
}  // namespace trelvik
