// The processor clock, measured on the caller or started on a thread of its own, on a recorded
// counter.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "RecordedProcessors.h"
#include "SysInfoTestSupport.h"
#include "base/Exceptions.h"
#include "sysinfo/MachineDescription.h"
#include "sysinfo/RecordedSysInfoPlatform.h"
#include "sysinfo/SystemInfoDetail.h"

namespace trelvik {
namespace {

using testing::OSErrorOf;
using SystemInfoClockTest = testing::TClockForgettingTest;

// Counts the counter reads made on the test's own thread and on any other.
struct TReadThreads {
  explicit TReadThreads(TRecordedSysInfoPlatform& Platform) {
    Platform.OnCounterRead = [this, caller = std::this_thread::get_id()] {
      ++(std::this_thread::get_id() == caller ? OnCaller : Elsewhere);
    };
  }
  std::atomic<uint32_t> OnCaller{0};
  std::atomic<uint32_t> Elsewhere{0};
};

// Declared after the platform: a measurement still running when the test ends is waited for
// before the platform goes.
struct TAwaitMeasurement {
  ~TAwaitMeasurement() { WaitForProcessorClockMeasurement(); }
};

TEST_F(SystemInfoClockTest, ClockIsMeasuredOnceOverThreeQuartersOfASecond) {
  TRecordedSysInfoPlatform platform;
  platform.TscPerCount = 2.8;  // 2.8 GHz against a nanosecond counter
  TScopedSysInfoPlatform use(platform);
  const double first = CalculateFrequencyCPU();
  EXPECT_NEAR(first, 2.8e9, 10.0);     // the time-stamp counter is read in whole ticks
  EXPECT_GE(platform.Now, 750000000);  // warm-up and measurement in counter time
  EXPECT_LT(platform.Now, 760000000);

  const uint32_t reads = platform.CounterReads;
  platform.TscPerCount = 1.0;
  EXPECT_EQ(CalculateFrequencyCPU(), first);
  EXPECT_EQ(platform.CounterReads, reads);  // no waiting the second time
}

// An invariant time-stamp counter runs at its one rate in every power state: no warm-up, and a
// twentieth of a second measured gives the same figure.
TEST_F(SystemInfoClockTest, AnInvariantTimeStampCounterIsMeasuredOverATwentiethOfASecond) {
  TRecordedSysInfoPlatform platform;
  platform.TscPerCount = 2.8;
  platform.CounterStep = 1000;  // a microsecond per read
  platform.Leaves[0x80000000] = {{0x80000008, 0, 0, 0}};
  platform.Leaves[0x80000007] = {{0, 0, 0, 1u << 8}};
  TScopedSysInfoPlatform use(platform);
  EXPECT_NEAR(CalculateFrequencyCPU(), 2.8e9, 2.8e9 * 1e-6);
  EXPECT_GE(platform.Now, 50000000);
  EXPECT_LT(platform.Now, 51000000);
  // Without the invariant bit, the whole busy wait.
  ForgetFrequencyCPU();
  platform.Leaves[0x80000007] = {{0, 0, 0, 0}};
  platform.Now = 0;
  EXPECT_NEAR(CalculateFrequencyCPU(), 2.8e9, 10.0);
  EXPECT_GE(platform.Now, 750000000);
}

TEST_F(SystemInfoClockTest, ClockFollowsTheCounterRate) {
  TRecordedSysInfoPlatform platform;
  platform.Frequency = 3579545;  // an ACPI-style counter
  platform.CounterStep = 3579;
  platform.TscPerCount = 500.0;
  TScopedSysInfoPlatform use(platform);
  EXPECT_NEAR(CalculateFrequencyCPU(), 500.0 * 3579545, 1.0);
}

TEST_F(SystemInfoClockTest, FailedCounterRaisesOSErrorAndMeasuresAgainNextTime) {
  TRecordedSysInfoPlatform platform;
  TScopedSysInfoPlatform use(platform);
  platform.FrequencyError = EINVAL;
  EXPECT_EQ(OSErrorOf([] { CalculateFrequencyCPU(); }), "clock_getres failed. Invalid argument");
  platform.FrequencyError = 0;
  platform.Frequency = 0;
  EXPECT_EQ(OSErrorOf([] { CalculateFrequencyCPU(); }), "clock_getres failed. Invalid argument");
  platform.Frequency = 1000000000;
  platform.CounterError = EFAULT;
  EXPECT_EQ(OSErrorOf([] { CalculateFrequencyCPU(); }), "clock_gettime failed. Bad address");
  EXPECT_EQ(OSErrorOf([] { SystemInfoCPU(); }), "clock_gettime failed. Bad address");
  platform.CounterError = 0;
  EXPECT_NEAR(CalculateFrequencyCPU(), 2.4e9, 10.0);
}

TEST_F(SystemInfoClockTest, StartedMeasurementGivesTheFigureOfTheCallersOwn) {
  struct Case {
    int64_t Frequency, CounterStep;
    double TscPerCount;
  };
  const Case cases[] = {
      {1000000000, 1000000, 2.8},  // nanosecond counter
      {3579545, 3579, 500.0},      // ACPI-style counter
      {1000000000, 7919, 3.1},     // a step that overshoots both deadlines
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.TscPerCount);
    auto setUp = [&c](TRecordedSysInfoPlatform& p) {
      p.Frequency = c.Frequency;
      p.CounterStep = c.CounterStep;
      p.TscPerCount = c.TscPerCount;
    };
    TRecordedSysInfoPlatform own;
    setUp(own);
    double expected = 0.0;
    {
      TScopedSysInfoPlatform use(own);
      ForgetFrequencyCPU();
      expected = CalculateFrequencyCPU();
    }

    TRecordedSysInfoPlatform started;
    setUp(started);
    TReadThreads threads(started);
    TScopedSysInfoPlatform use(started);
    TAwaitMeasurement await;
    ForgetFrequencyCPU();
    StartProcessorClockMeasurement();
    WaitForProcessorClockMeasurement();
    // All of it done on the thread before the wait returned, read for read the same.
    EXPECT_EQ(threads.Elsewhere, own.CounterReads);
    EXPECT_EQ(threads.OnCaller, 0U);
    EXPECT_EQ(CalculateFrequencyCPU(), expected);
    // Known now: a later start measures nothing.
    StartProcessorClockMeasurement();
    WaitForProcessorClockMeasurement();
    EXPECT_EQ(CalculateFrequencyCPU(), expected);
    EXPECT_EQ(started.CounterReads, own.CounterReads);
  }
}

TEST_F(SystemInfoClockTest, ProcessorLineTakesTheStartedMeasurementAndASecondStartAddsNone) {
  const testing::TProcessorDump& dump = testing::RecordedProcessors().front();
  TRecordedSysInfoPlatform platform;
  testing::Install(dump, platform);
  // The measuring thread stops at its first counter read until the test lets it go on; a start
  // that measured on its caller would wait there in vain and go on after the time-out.
  std::promise<std::thread::id> reached;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<uint32_t> reads{0};
  platform.OnCounterRead = [&] {
    if (reads++ != 0) return;
    reached.set_value(std::this_thread::get_id());
    released.wait_for(std::chrono::seconds(10));
  };
  TScopedSysInfoPlatform use(platform);
  TAwaitMeasurement await;

  StartProcessorClockMeasurement();
  std::future<std::thread::id> measurer = reached.get_future();
  ASSERT_EQ(measurer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(measurer.get(), std::this_thread::get_id());
  StartProcessorClockMeasurement();  // while the first one runs
  release.set_value();

  EXPECT_EQ(SystemInfoCPU(), dump.ExpectCPULine);
  const uint32_t once = reads;
  {
    // What one measurement of the same counter reads.
    TRecordedSysInfoPlatform own;
    TScopedSysInfoPlatform useOwn(own);
    ForgetFrequencyCPU();
    CalculateFrequencyCPU();
    EXPECT_EQ(once, own.CounterReads);
  }
}

TEST_F(SystemInfoClockTest, ErrorOfTheStartedMeasurementIsRaisedByTheCallerThatNeedsTheClock) {
  struct Case {
    const char* Name;
    std::function<void(TRecordedSysInfoPlatform&)> Fault;
    const char* Message;
  };
  const Case cases[] = {
      {"rate query", [](TRecordedSysInfoPlatform& p) { p.FrequencyError = EINVAL; },
       "clock_getres failed. Invalid argument"},
      {"no rate", [](TRecordedSysInfoPlatform& p) { p.Frequency = 0; },
       "clock_getres failed. Invalid argument"},
      {"counter read", [](TRecordedSysInfoPlatform& p) { p.CounterError = EFAULT; },
       "clock_gettime failed. Bad address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordedSysInfoPlatform platform;
    c.Fault(platform);
    TReadThreads threads(platform);
    TScopedSysInfoPlatform use(platform);
    TAwaitMeasurement await;
    ForgetFrequencyCPU();
    StartProcessorClockMeasurement();
    EXPECT_NO_THROW(WaitForProcessorClockMeasurement());
    const uint32_t tried = threads.Elsewhere;
    // The error waits for its caller: starting again measures nothing.
    StartProcessorClockMeasurement();
    WaitForProcessorClockMeasurement();
    EXPECT_EQ(threads.Elsewhere, tried);
    EXPECT_EQ(OSErrorOf([] { SystemInfoCPU(); }), c.Message);
    EXPECT_EQ(threads.OnCaller, 0U);  // raised, not measured again

    // Raised once; the next caller measures again, on its own thread.
    platform.FrequencyError = 0;
    platform.Frequency = 1000000000;
    platform.CounterError = 0;
    EXPECT_NEAR(CalculateFrequencyCPU(), 2.4e9, 10.0);
    EXPECT_GT(threads.OnCaller, 0U);
  }
}

TEST_F(SystemInfoClockTest, WithoutAStartWaitingMeasuresNothingAndTheCallerMeasures) {
  TRecordedSysInfoPlatform platform;
  TReadThreads threads(platform);
  TScopedSysInfoPlatform use(platform);
  WaitForProcessorClockMeasurement();
  EXPECT_EQ(platform.CounterReads, 0U);
  EXPECT_NEAR(CalculateFrequencyCPU(), 2.4e9, 10.0);
  EXPECT_GT(threads.OnCaller, 0U);
  EXPECT_EQ(threads.Elsewhere, 0U);
}

}  // namespace
}  // namespace trelvik
