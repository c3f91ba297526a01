#include "benchmark/TimingHarness.h"

#include <gtest/gtest.h>

#include <string>

#include <array>
#include <stdexcept>
#include <vector>

namespace trelvik {
namespace {

struct TData {
  TsdCoefBlock Coef;
  TsdIntArray64 Quant;
};

// What the kernels below saw, call by call.
struct TCall {
  int16_t Coef0;
  int32_t Quant63;
  int32_t WrkspOnEntry;
};
std::vector<TCall> gCalls;

void RecordingKernel(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                     TsdIntArray64& Wrksp) {
  gCalls.push_back({Coef[0], Quant[63], Wrksp[0]});
  Wrksp[0] += 1;  // the next call must find this
  Sample[1] = static_cast<uint8_t>(Coef[0]);
  Coef[0] = -1;  // a kernel that spoils its input: the next call must still get the data
  Quant[63] = -1;
}

void ThrowingKernel(TsdCoefBlock& Coef, TsdIntArray64&, TsdSampleBlock&, TsdIntArray64&) {
  if (Coef[0] == 2) throw std::runtime_error("kernel broke");
}

// An unmapped address that is not null, so the sanitizer's null check lets the fault happen.
volatile uintptr_t gBadAddress = 16;
void CrashingKernel(TsdCoefBlock&, TsdIntArray64&, TsdSampleBlock&, TsdIntArray64&) {
  *reinterpret_cast<volatile uint8_t*>(gBadAddress) = 1;
}

// Hands out scripted counts and notes how many kernel calls had happened at each read.
class TFakeCounter final : public TTickCounter {
 public:
  explicit TFakeCounter(std::vector<int64_t> Counts, size_t FailAt = SIZE_MAX)
      : Counts_(std::move(Counts)), FailAt_(FailAt) {}
  bool QueryPerformanceCounter(int64_t& Count) override {
    const size_t Read = CallsAtRead.size();
    CallsAtRead.push_back(gCalls.size());
    if (Read == FailAt_ || Read >= Counts_.size()) return false;
    Count = Counts_[Read];
    return true;
  }
  std::vector<size_t> CallsAtRead;

 private:
  std::vector<int64_t> Counts_;
  size_t FailAt_;
};

std::vector<TData> MakeData(int Count) {
  std::vector<TData> Data(static_cast<size_t>(Count));
  for (int I = 0; I < Count; ++I) {
    for (int K = 0; K < 64; ++K) {
      Data[static_cast<size_t>(I)].Coef[K] = static_cast<int16_t>(I + 1);
      Data[static_cast<size_t>(I)].Quant[K] = 512 * (I + 1);
    }
  }
  return Data;
}

class SubBenchmark1Test : public ::testing::Test {
 protected:
  void SetUp() override { gCalls.clear(); }
  std::vector<int64_t> Ticks = std::vector<int64_t>(NOOFRERUNS, -7);
};

TEST_F(SubBenchmark1Test, EveryRunVariesEachDataSetAndCallsTheKernelBetweenTheCounterReads) {
  const auto Data = MakeData(3);
  TFakeCounter Counter({0, 2'000'000, 5'000'000, 7'000'000});
  const auto R = SubBenchmark1<TData>(RecordingKernel, Data, Counter, 1'000'000, Ticks);

  // Best run 2,000,000 ticks at 1,000,000 per second: 2.0 s, score 600.
  EXPECT_EQ(R.Score, 600.0);
  EXPECT_EQ(Ticks, (std::vector<int64_t>{2'000'000, 2'000'000}));
  // Two reads per run, and all of a run's calls lie between its two reads.
  const size_t PerRun = MAXNOOFRUNSSUB1 * Data.size();
  EXPECT_EQ(Counter.CallsAtRead, (std::vector<size_t>{0, PerRun, PerRun, 2 * PerRun}));
  ASSERT_EQ(gCalls.size(), 2 * PerRun);
  TsdCoefBlock Varied{};
  // The log as this kernel leaves it: sample 1 of each block, the rest as it was (cleared).
  std::vector<std::array<uint8_t, 64>> Log(PerRun);
  for (size_t I = 0; I < gCalls.size(); ++I) {
    const size_t Set = I % Data.size(), Call = I % PerRun;
    // Run J's inputs vary with the seed J, chained to the samples of the call CHAINLAG back.
    const TsdSampleBlock* Earlier = Call >= CHAINLAG
                                        ? reinterpret_cast<const TsdSampleBlock*>(
                                              Log[static_cast<size_t>(Call - CHAINLAG)].data())
                                        : nullptr;
    VaryCoefficients(Data[Set].Coef, ChainedMask(I / PerRun + 1, Call, Earlier), Varied);
    Log[Call][1] = static_cast<uint8_t>(Varied[0]);
    EXPECT_EQ(gCalls[I].Coef0, Varied[0]) << I;
    EXPECT_EQ(gCalls[I].Quant63, Data[Set].Quant[63]) << I;
    // The workspace starts cleared and is never cleared again.
    EXPECT_EQ(gCalls[I].WrkspOnEntry, static_cast<int32_t>(I)) << I;
  }
  EXPECT_TRUE(R.KernelCalled);
  EXPECT_EQ(R.Sample1, static_cast<uint8_t>(Varied[0]));  // the last call's output
}

TEST_F(SubBenchmark1Test, ScoreUsesTheSmallestRunAndRoundsHalvesToEven) {
  struct Case {
    int64_t Run1, Run2, Frequency;
    double Score;
  };
  const Case Cases[] = {
      {1000, 900, 300, 900},     // the second run is faster
      {900, 900, 300, 900},      // equal runs
      {900, 1000, 300, 900},     // the first run is faster
      {10, 10, 1200, 2},         // 2.5 -> 2
      {14, 99, 1200, 4},         // 3.5 -> 4
      {2, 2, 1200, 0},           // 0.5 -> 0
      {6, 6, 1200, 2},           // 1.5 -> 2
      {11, 11, 1200, 3},         // 2.75 -> 3
      {0, 0, 1'000'000'000, 0},  // a zero count is accepted
  };
  const auto Data = MakeData(1);
  for (const Case& C : Cases) {
    TFakeCounter Counter({0, C.Run1, 5000, 5000 + C.Run2});
    const auto R = SubBenchmark1<TData>(RecordingKernel, Data, Counter, C.Frequency, Ticks);
    EXPECT_EQ(R.Score, C.Score) << C.Run1 << "/" << C.Run2 << " at " << C.Frequency;
    EXPECT_EQ(Ticks, (std::vector<int64_t>{C.Run1, C.Run2}));
  }
}

// The score's meaning as the window's hint, --help and the README give it: with the data file's
// 20,000 blocks a score is 0.6 times the nanoseconds per block (70 for 117 ns).
TEST(ScoreFromTicks, IsSixTenthsOfTheNanosecondsPerBlockOverTwentyThousandBlocks) {
  for (const int64_t NsPerBlock : {117, 10, 1000}) {
    const int64_t RunNs = int64_t{MAXNOOFRUNSSUB1} * 20000 * NsPerBlock;
    const int64_t Ticks[NOOFRERUNS] = {RunNs, RunNs + 1000};
    EXPECT_EQ(ScoreFromTicks(Ticks, 1000000000),
              BankersRound(0.6 * static_cast<double>(NsPerBlock)))
        << NsPerBlock;
  }
  EXPECT_NE(std::string(SCOREMEANING).find("0.6 x ns per block"), std::string::npos);
}

TEST(BankersRound, HalvesGoToTheEvenNeighbour) {
  const double Cases[][2] = {{0.5, 0},    {1.5, 2},   {2.5, 2},   {3.5, 4},          {2.4999, 2},
                             {2.5001, 3}, {-2.5, -2}, {600, 600}, {1e15 + 0.5, 1e15}};
  for (const auto& C : Cases) EXPECT_EQ(BankersRound(C[0]), C[1]) << C[0];
}

TEST_F(SubBenchmark1Test, EmptyDataTimesTheEmptyPassesWithoutCallingTheKernel) {
  const std::vector<TData> Empty;
  TFakeCounter Counter({100, 100, 200, 201});
  const auto R = SubBenchmark1<TData>(RecordingKernel, Empty, Counter, 1'000'000'000, Ticks);
  EXPECT_EQ(R.Score, 0.0);
  EXPECT_FALSE(R.KernelCalled);
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(SubBenchmark1Test, CounterAndTickErrorsCarryTheirMessages) {
  struct Case {
    const char* Name;
    std::vector<int64_t> Counts;
    size_t FailAt;
    const char* Message;
  };
  const Case Cases[] = {
      {"first start read", {0, 1, 2, 3}, 0, "QueryPerformanceCounter failed"},
      {"first end read", {0, 1, 2, 3}, 1, "QueryPerformanceCounter failed"},
      {"second end read", {0, 1, 2, 3}, 3, "QueryPerformanceCounter failed"},
      {"first run negative", {50, 49, 60, 70}, SIZE_MAX, "Tick counter wrapped around"},
      {"second run negative", {50, 60, 70, 69}, SIZE_MAX, "Tick counter wrapped around"},
  };
  const auto Data = MakeData(2);
  for (const Case& C : Cases) {
    TFakeCounter Counter(C.Counts, C.FailAt);
    try {
      SubBenchmark1<TData>(RecordingKernel, Data, Counter, 1000, Ticks);
      ADD_FAILURE() << C.Name << ": no error";
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), C.Message) << C.Name;
      const bool IsOSError = dynamic_cast<const EOSError*>(&E) != nullptr;
      EXPECT_EQ(IsOSError, C.FailAt != SIZE_MAX) << C.Name;
    }
  }
}

TEST_F(SubBenchmark1Test, FrequencyThatIsNotPositiveGivesNoScore) {
  const auto Data = MakeData(1);
  for (const int64_t Frequency : {int64_t{0}, int64_t{-1}}) {
    TFakeCounter Counter({0, 10, 20, 30});
    try {
      SubBenchmark1<TData>(RecordingKernel, Data, Counter, Frequency, Ticks);
      ADD_FAILURE() << Frequency;
    } catch (const EOSError& E) {
      EXPECT_EQ(E.Message(), "QueryPerformanceFrequency failed");
    }
  }
}

TEST_F(SubBenchmark1Test, KernelErrorsAndFaultsLeaveTheMeasurement) {
  const auto Data = MakeData(3);
  {
    TFakeCounter Counter({0, 1, 2, 3});
    try {
      SubBenchmark1<TData>(ThrowingKernel, Data, Counter, 1000, Ticks);
      FAIL() << "no error";
    } catch (const std::runtime_error& E) {
      EXPECT_STREQ(E.what(), "kernel broke");
    }
    EXPECT_EQ(Counter.CallsAtRead.size(), 1u);  // stopped inside the first run
  }
  {
    TFakeCounter Counter({0, 1, 2, 3});
    EXPECT_THROW(SubBenchmark1<TData>(CrashingKernel, Data, Counter, 1000, Ticks), EExternal);
    // The guard is released: a clean measurement runs normally afterwards.
    TFakeCounter Again({0, 300, 300, 600});
    EXPECT_EQ(SubBenchmark1<TData>(RecordingKernel, Data, Again, 300, Ticks).Score, 300.0);
  }
}

TEST(MonotonicTickCounter, RisesSteadily) {
  TMonotonicTickCounter Counter;
  int64_t A = 0, B = 0;
  ASSERT_TRUE(Counter.QueryPerformanceCounter(A));
  ASSERT_TRUE(Counter.QueryPerformanceCounter(B));
  EXPECT_GE(B, A);
  EXPECT_GT(A, 0);
}

}  // namespace
}  // namespace trelvik
