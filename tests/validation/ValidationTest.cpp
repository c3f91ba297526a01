#include "validation/Validation.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "base/Exceptions.h"
#include "idct/KernelModules.h"

namespace trelvik {
namespace {

TIDCTFunction Reference() {
  for (const TKernelExport& K : ReferenceKernels())
    if (std::string(K.Name) == "InverseDCT_Ref_Pas_1_a") return K.Function;
  return nullptr;
}

void Ref(TsdCoefBlock& C, TsdIntArray64& Q, TsdSampleBlock& S, TsdIntArray64& W) {
  Reference()(C, Q, S, W);
}

// Markers in the last coefficient tell the faulty kernels which data set they see.
constexpr int16_t kValidateMarker = 77;
constexpr int16_t kBenchmarkMarker = 99;

int gCalls = 0;
// Both volatiles matter: the outer one keeps the compiler from assuming the pointer is null, the
// inner one keeps the store itself from being dropped.
volatile int* volatile gNull = nullptr;

int DivideInHardware(int A, int B) {
#if defined(__x86_64__) || defined(__i386__)
  int Q;
  asm volatile("cltd\n\tidivl %2" : "=a"(Q) : "a"(A), "r"(B) : "edx", "cc");
  return Q;
#else
  (void)B;
  raise(SIGFPE);
  return A;
#endif
}

#define KERNEL(Name, Body)                                                    \
  void Name(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample, \
            TsdIntArray64& Wrksp) {                                           \
    ++gCalls;                                                                 \
    Ref(Coef, Quant, Sample, Wrksp);                                          \
    Body;                                                                     \
  }

// Among these, OffByOne turns 255 into 254 and raises all other values by one, so it is exactly 1
// away and must pass. OffByTwoInOneSample steps away from the limits, 200 to 198 and 10 to 12, so
// it cannot wrap.
KERNEL(Correct, (void)0)
KERNEL(ChangesCoefAlways, Coef[10] = static_cast<int16_t>(Coef[10] + 1))
KERNEL(ChangesQuantAlways, Quant[63] = 0)
KERNEL(ChangesInputOnValidateSet, if (Coef[63] == kValidateMarker) Quant[0] = Quant[0] + 1)
KERNEL(ChangesInputOnBenchmarkSet, if (Coef[63] == kBenchmarkMarker) Coef[0] = 0)
KERNEL(WrongOnBenchmarkSet, if (Coef[63] == kBenchmarkMarker) Sample[7] = uint8_t(Sample[7] ^ 0x80))
KERNEL(OffByOne, for (uint8_t& S : Sample) S = S == 255 ? 254 : uint8_t(S + 1))
KERNEL(OffByTwoInOneSample,
       Sample[40] = Sample[40] >= 128 ? uint8_t(Sample[40] - 2) : uint8_t(Sample[40] + 2))
KERNEL(Raises, throw std::runtime_error("kernel error"))
KERNEL(DividesByZero, volatile int Z = 0; Wrksp[0] = DivideInHardware(1, Z))
KERNEL(HitsTrap, __builtin_trap())
KERNEL(WritesBeyondSample, (&Sample[0])[64] = 1)
KERNEL(WritesBeforeWorkspace, (&Wrksp[0])[-1] = 1)
void SkipsLastSample(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                     TsdIntArray64& Wrksp) {
  ++gCalls;
  TsdSampleBlock Own;
  Ref(Coef, Quant, Own, Wrksp);
  std::memcpy(Sample, Own, 63);
}
KERNEL(UsesWorkspace, std::fill(std::begin(Wrksp), std::end(Wrksp), -1))

// A real null write: the sanitizer's null check would stop it before the hardware does.
__attribute__((no_sanitize("undefined"))) void WriteNull(int Value) {
  *gNull = Value;
}
KERNEL(NullWrite, WriteNull(1))

// Small data sets whose values look like quantised JPEG blocks.
TTestDataArray MakeData(int Count, uint32_t Seed, int16_t Marker, int MarkerAt) {
  TTestDataArray Data(static_cast<size_t>(Count));
  TRandomGenerator Random{Seed};
  for (int S = 0; S < Count; ++S) {
    for (int I = 0; I < 64; ++I) {
      // Coefficients 0 to 9 fall in -40..40 and the rest are zero; quantisation values run from
      // 512 to 30720, that is 1 to 60 times 512. One generator serves both, so adding or
      // reordering draws changes the later values.
      Data[size_t(S)].Coef[I] = I < 10 ? static_cast<int16_t>(int(Random.Random(81)) - 40) : 0;
      Data[size_t(S)].Quant[I] = static_cast<int32_t>(1 + Random.Random(60)) * 512;
    }
    if (S == MarkerAt) Data[size_t(S)].Coef[63] = Marker;
  }
  return Data;
}

class ValidationTest : public ::testing::Test {
 protected:
  // The context points at the fixture's own arrays and generator, so it must not outlive the
  // fixture, and the generator's state carries over from one context to the next.
  TValidationContext Context(TIDCTFunction Kernel) {
    TValidationContext C;
    C.Kernel = Kernel;
    C.Reference = Ref;
    C.ValidateData = &ValidateData;
    C.BenchmarkData = &BenchmarkData;
    C.Random = &Random;
    C.ErrorTrap = [this](int No) { Traps.push_back(No); };
    return C;
  }
  TTestDataArray ValidateData = MakeData(20, 5, kValidateMarker, 13);
  TTestDataArray BenchmarkData = MakeData(30, 9, kBenchmarkMarker, 22);
  TRandomGenerator Random;
  std::vector<int> Traps;
};

TEST(RandomGenerator, FollowsTheProgramSequenceFromStateZero) {
  TRandomGenerator R;
  const uint32_t Ranges[] = {256, 256, 256, 512, 1000000, 1};
  const uint32_t Expected[] = {0, 8, 220, 103, 272921, 0};
  for (size_t I = 0; I < 6; ++I) EXPECT_EQ(R.Random(Ranges[I]), Expected[I]) << I;
  EXPECT_EQ(R.State, 2884733762u);
  // This holds only while no earlier test in the process draws from ProgramRandom; the fixture
  // passes its own generator instead.
  EXPECT_EQ(ProgramRandom.State, 0u) << "the program-wide generator starts at 0";
}

TEST_F(ValidationTest, ReferenceAndHarmlessKernelsPassAllSeven) {
  for (TIDCTFunction K : {Ref, Correct, OffByOne, UsesWorkspace}) {
    EXPECT_TRUE(Validate(Context(K)));
    for (auto* Run : {Validate1, Validate2, Validate3, Validate4, Validate5, Validate6, Validate7})
      EXPECT_TRUE(Run(Context(K)));
  }
  EXPECT_TRUE(Traps.empty());
}

TEST_F(ValidationTest, FaultyKernelsFailTheFirstTestThatSeesTheFault) {
  const struct {
    const char* Name;
    TIDCTFunction Kernel;
    int Test;
    // Kernel calls until the failure, so later tests are known not to run: test 1's block, 20
    // validation sets in tests 2 and 3 each, one random block in 4 and in 5, then the
    // benchmark sets up to the marked one (the 23rd). A changed input stops the calls at once;
    // wrong samples are seen only after the test's calls (the kernel's side never learns the
    // reference's samples), so that test calls all 30 benchmark sets.
    int Calls;
  } Cases[] = {
      {"changes a coefficient on every block", ChangesCoefAlways, 1, 1},
      {"changes a quantisation value on every block", ChangesQuantAlways, 1, 1},
      {"changes its input on one validation set", ChangesInputOnValidateSet, 2, 1 + 14},
      {"changes its input on one benchmark set", ChangesInputOnBenchmarkSet, 6, 1 + 40 + 2 + 23},
      {"wrong on one benchmark set", WrongOnBenchmarkSet, 7, 1 + 40 + 2 + 30 + 30},
      {"off by 2 in one sample", OffByTwoInOneSample, 1, 1},
      {"raises", Raises, 1, 1},
      {"null write", NullWrite, 1, 1},
      {"division by zero", DividesByZero, 1, 1},
      {"trap", HitsTrap, 1, 1},
      {"leaves a sample unwritten", SkipsLastSample, 1, 1},
      {"writes past its sample block", WritesBeyondSample, 1, 1},
      {"writes before its workspace", WritesBeforeWorkspace, 1, 1},
  };
  // Traps must equal a one-element list, so the failure is reported once and by the expected test.
  // For the wrong benchmark samples the count is 1 + 40 + 2 + 30 + 30 = 103, because test 6 finds
  // all inputs intact and test 7 finds the fault.
  for (const auto& K : Cases) {
    Traps.clear();
    gCalls = 0;
    EXPECT_FALSE(Validate(Context(K.Kernel))) << K.Name;
    EXPECT_EQ(Traps, std::vector<int>{K.Test}) << K.Name;
    EXPECT_EQ(gCalls, K.Calls) << K.Name;
  }
}

TEST_F(ValidationTest, TestsOverDataSetsSkipEmptyArrays) {
  ValidateData.clear();
  // This kernel throws on its first call, so a pass proves it was not called; a null array must
  // behave like an empty one. Validate4 uses a random block and therefore still calls the kernel.
  TValidationContext C = Context(Raises);
  C.BenchmarkData = nullptr;
  gCalls = 0;
  for (auto* Run : {Validate2, Validate3, Validate6, Validate7}) EXPECT_TRUE(Run(C));
  EXPECT_EQ(gCalls, 0);
  EXPECT_FALSE(Validate4(C));
  EXPECT_EQ(Traps, std::vector<int>{4});
}

std::vector<std::vector<int16_t>> gSeen;
void Records(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
             TsdIntArray64& Wrksp) {
  gSeen.emplace_back(std::begin(Coef), std::end(Coef));
  Ref(Coef, Quant, Sample, Wrksp);
}

TEST_F(ValidationTest, RandomBlocksMoveOnAcrossValidationsAndRepeatAfterARestart) {
  ValidateData.clear();
  BenchmarkData.clear();
  gSeen.clear();
  ASSERT_TRUE(Validate(Context(Records)));
  ASSERT_TRUE(Validate(Context(Records)));
  ASSERT_EQ(gSeen.size(), 6u);  // tests 1, 4 and 5, twice
  EXPECT_NE(gSeen[1], gSeen[4]);
  EXPECT_NE(gSeen[2], gSeen[5]);
  // Test 4 draws 64 coefficients below 256 first; test 5 then draws below 512.
  TRandomGenerator Fresh;
  // Matching a fresh generator from its first draw also shows that test 1 took nothing from it.
  for (int I = 0; I < 64; ++I) EXPECT_EQ(gSeen[1][size_t(I)], int16_t(Fresh.Random(256)));
  EXPECT_TRUE(
      std::all_of(gSeen[2].begin(), gSeen[2].end(), [](int16_t V) { return V >= 0 && V < 512; }));
  EXPECT_TRUE(std::any_of(gSeen[2].begin(), gSeen[2].end(), [](int16_t V) { return V >= 256; }));

  const std::vector<std::vector<int16_t>> First(gSeen.begin(), gSeen.begin() + 3);
  Random = TRandomGenerator{};
  gSeen.clear();
  ASSERT_TRUE(Validate(Context(Records)));
  EXPECT_EQ(gSeen, First);
}

void ReferenceRaises(TsdCoefBlock&, TsdIntArray64&, TsdSampleBlock&, TsdIntArray64&) {
  throw EInvalidOp("reference error");
}
void ReferenceFaults(TsdCoefBlock&, TsdIntArray64&, TsdSampleBlock&, TsdIntArray64&) {
  WriteNull(2);
}

// An error in the reference says nothing about the kernel, so it must leave Validate as an
// exception and not as a false result with a trap call.
TEST_F(ValidationTest, ReferenceErrorsLeaveTheValidation) {
  TValidationContext C = Context(Correct);
  C.Reference = ReferenceRaises;
  EXPECT_THROW(Validate(C), EInvalidOp);
  C.Reference = ReferenceFaults;
  EXPECT_THROW(Validate(C), EExternal);
  EXPECT_TRUE(Traps.empty());
}

// Faults on the data sets marked so, wherever in the file they lie (and on whichever thread).
void ReferenceFaultsOnMarked(TsdCoefBlock& C, TsdIntArray64& Q, TsdSampleBlock& S,
                             TsdIntArray64& W) {
  if (C[63] == kBenchmarkMarker) WriteNull(3);
  Ref(C, Q, S, W);
}

TEST(ReferenceSamples, AFileOfBlocksInPartsIsEveryBlocksOwnSampleAndAFaultAnywhereRaises) {
  // Enough blocks for several parts; each block differs, so a part that wrote another's
  // place or skipped one shows.
  std::vector<TTestData> Blocks(20011);
  for (size_t I = 0; I < Blocks.size(); ++I) {
    for (int K = 0; K < 64; ++K) {
      Blocks[I].Coef[K] = static_cast<int16_t>((I * 131 + static_cast<size_t>(K) * 17) % 511) - 255;
      Blocks[I].Quant[K] = static_cast<int32_t>(1 + (I + static_cast<size_t>(K)) % 40) * 512;
    }
    Blocks[I].Coef[63] = 0;  // no block is marked by chance
  }
  const std::vector<TSampleArray> Samples = ReferenceSamples(Ref, Blocks);
  ASSERT_EQ(Samples.size(), Blocks.size());
  for (size_t I = 0; I < Blocks.size(); ++I)
    ASSERT_EQ(Samples[I], ReferenceSamples(Ref, std::span<const TTestData>(&Blocks[I], 1))[0])
        << "block " << I;
  // A fault in the first part, in a later one, and in the last block: raised once every part
  // has ended, never a crash.
  for (const size_t At : {size_t{5}, Blocks.size() / 2 + 3, Blocks.size() - 1}) {
    std::vector<TTestData> Marked = Blocks;
    Marked[At].Coef[63] = kBenchmarkMarker;
    EXPECT_THROW(ReferenceSamples(ReferenceFaultsOnMarked, Marked), EExternal) << At;
  }
}

TEST(ErrorTrap, ShowsTheBoxOnlyWhenAsked) {
  std::vector<std::string> Shown;
  auto Show = [&](const std::string& Text, const std::string& Caption) {
    Shown.push_back(Caption + ": " + Text);
  };
  ErrorTrap(3, false, Show);
  EXPECT_TRUE(Shown.empty());
  ErrorTrap(3, true, Show);
  ErrorTrap(7, true, Show);
  EXPECT_EQ(Shown, (std::vector<std::string>{"Error: Function failed in Validate3",
                                             "Error: Function failed in Validate7"}));
}

}  // namespace
}  // namespace trelvik
