// The hostile plug-in DLLs through the real runner, as the program runs them: each is listed,
// validated and, where it gets that far, timed by trelvik-runner.exe, and fails with its reason.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "TestSets.h"
#include "idct/ReferenceKernel.h"
#include "runner/client/KernelRunner.h"
#include "runner/client/Plugins.h"
#include "validation/Validation.h"

namespace trelvik {
namespace {

std::string Dll(const char* Name) {
  return std::string(TRELVIK_WINDOWS_PLUGINS "/") + Name;
}

#ifdef _WIN64
constexpr const char* kClobbered = "clobbered rsi";
#else
constexpr const char* kClobbered = "clobbered esi";
#endif

class HostilePluginRunnerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Validate = test::MakeSets(40, 1);
    Benchmark = test::MakeSets(50, 2);
    Data = new TRunnerData(Validate, Benchmark);
  }
  static void TearDownTestSuite() {
    delete Data;
    Data = nullptr;
  }
  static TRunnerOptions Options(const char* File, const char* Kernel) {
    TRunnerOptions o;
    o.RunnerPath = TRELVIK_PROGRAM_RUNNER;
    o.PluginFile = Dll(File);
    o.KernelName = Kernel;
    o.Limits.ValidationSeconds = 2;
    o.Limits.TimingSeconds = 5;
    return o;
  }
  // Validates the kernel in its runner; false with the reason in Reason when it fails.
  static bool ValidateInRunner(const char* File, const char* Kernel, std::string& Reason) {
    TKernelRunner runner(*Data, Options(File, Kernel));
    TRandomGenerator random;
    TValidationFailure failure;
    TValidationContext c;
    c.Calls = &runner;
    c.Reference = InverseDCT_Ref_Pas_1_a;
    c.ValidateData = &Validate;
    c.BenchmarkData = &Benchmark;
    c.Random = &random;
    c.Failure = &failure;
    const bool ok = trelvik::Validate(c);
    Reason = failure.Reason;
    return ok;
  }

  static inline TTestDataArray Validate;
  static inline TTestDataArray Benchmark;
  static inline TRunnerData* Data = nullptr;
};

TEST_F(HostilePluginRunnerTest, EachHostileDllFailsWithItsReasonAndTheHonestOnePasses) {
  const struct {
    const char* File;
    const char* Kernel;
    std::string Reason;  // a regular expression over the whole reason; empty: it passes
  } cases[] = {
      {"honest.dll", "InverseDCT_WinHonest_Pas_1_a", ""},
      {"crash.dll", "InverseDCT_WinCrash_Pas_2_a",
       "crashed: access violation \\(0xC0000005\\) at crash\\.dll\\+0x[0-9a-f]+"},
      {"hang.dll", "InverseDCT_WinHang_Pas_3_a", "timed out after 2 s"},
      {"exits.dll", "InverseDCT_WinExit_Pas_4_a", "called exit\\(3\\)"},
      {"clobber.dll", "InverseDCT_WinClobber_Pas_7_a",
       std::string(kClobbered) +
           " \\(found inside the runner: a check for mistakes, not a proof\\)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    std::string reason;
    EXPECT_EQ(ValidateInRunner(c.File, c.Kernel, reason), c.Reason.empty()) << reason;
    if (!c.Reason.empty()) {
      EXPECT_TRUE(std::regex_match(reason, std::regex(c.Reason))) << reason;
    }
  }
}

TEST_F(HostilePluginRunnerTest, ADllWithAForeignImportIsRefusedBeforeAnyRunnerLoadsIt) {
  const TPluginListing foreign = ListPlugin(TRELVIK_PROGRAM_RUNNER, Dll("foreign.dll"), 5);
  EXPECT_TRUE(foreign.Kernels.empty());
  EXPECT_EQ(foreign.Rejected, "depends on trelvik-foreign.dll");
  const TPluginListing honest = ListPlugin(TRELVIK_PROGRAM_RUNNER, Dll("honest.dll"), 5);
  EXPECT_EQ(honest.Rejected, "");
  ASSERT_EQ(honest.Kernels.size(), 1u);
}

// No job limit counts threads: the stops of a timed run see the second thread, and the run
// fails. Validation lets it through (its samples are right), as on any machine.
TEST_F(HostilePluginRunnerTest, AKernelThatStartsAThreadFailsItsTiming) {
  TKernelRunner threads(*Data, Options("threads.dll", "InverseDCT_WinThread_Pas_5_a"));
  const TTimingOutcome t = threads.Time();
  EXPECT_FALSE(t.Ok);
  EXPECT_EQ(t.Reason, "started a thread");
  TKernelRunner honest(*Data, Options("honest.dll", "InverseDCT_WinHonest_Pas_1_a"));
  const TTimingOutcome h = honest.Time();
  EXPECT_TRUE(h.Ok) << h.Reason;
}

}  // namespace
}  // namespace trelvik
