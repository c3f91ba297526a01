#include "runner/client/KernelRunner.h"
#include "runner/client/PluginImage.h"
#include "runner/client/Plugins.h"

#include <cpuid.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "TestSets.h"
#include "base/Sha256.h"
#include "idct/ReferenceKernel.h"
#include "registry/FunctionRegistry.h"
#include "validation/Validation.h"

namespace trelvik {
namespace {

// AVX, and XGETBV with ECX = 1: what the runner needs for its vzeroupper check.
bool ProcessorReportsUpperHalvesInUse() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0)
    return false;
  return __get_cpuid_count(0xD, 1, &a, &b, &c, &d) != 0 && (a & 4u) != 0;
}

using test::MakeSets;

#ifndef _WIN32
// Whether a child process may make a user namespace here (a setting or a container may say no).
// The child execs a fresh program: a forked copy of a sanitizer build has threads of its own, and
// a process with more than one thread may never make a user namespace.
bool SystemAllowsUserNamespaces() {
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/usr/bin/unshare", "unshare", "--user", "/bin/true", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}
#endif

class RunnerTest : public ::testing::Test {
 protected:
  // Both arrays have to be filled before TRunnerData is built from them. PluginRunnerTest inherits
  // this function, so it runs again for that suite, which is why the teardown deletes Data and
  // clears the pointer.
  static void SetUpTestSuite() {
    Validate = MakeSets(40, 1);
    Benchmark = MakeSets(50, 2);
    Data = new TRunnerData(Validate, Benchmark);
  }
  static void TearDownTestSuite() {
    delete Data;
    Data = nullptr;
  }

  // The default runner is the one that carries the hostile kernels; other tests pass the fake
  // runner or the program's own.
  static TRunnerOptions Options(const std::string& Kernel,
                                const char* Runner = TRELVIK_TEST_RUNNER) {
    TRunnerOptions o;
    o.RunnerPath = Runner;
    o.KernelName = Kernel;
    // The hanging kernel's expected reason, "timed out after 2 s", quotes this limit, so the two
    // change together.
    o.Limits.ValidationSeconds = 2;
    o.Limits.TimingSeconds = 5;
    return o;
  }

  // Validates Kernel through a runner; the failure, if any, in Failure.
  static bool ValidateInRunner(const std::string& Kernel, TValidationFailure& Failure,
                               TRandomGenerator& Random) {
    return ValidateWith(Options(Kernel), Failure, Random);
  }
  // The context gets Calls and no Kernel, which sends the kernel's calls through the runner. The
  // in-process comparison below does the reverse, setting Kernel and leaving Calls alone.
  static bool ValidateWith(const TRunnerOptions& RunnerOptions, TValidationFailure& Failure,
                           TRandomGenerator& Random) {
    TKernelRunner runner(*Data, RunnerOptions);
    TValidationContext c;
    c.Calls = &runner;
    c.Reference = InverseDCT_Ref_Pas_1_a;
    c.ValidateData = &Validate;
    c.BenchmarkData = &Benchmark;
    c.Random = &Random;
    c.Failure = &Failure;
    // The qualification is needed because the fixture's data member Validate hides the function of
    // that name.
    return trelvik::Validate(c);
  }

  static inline TTestDataArray Validate;
  static inline TTestDataArray Benchmark;
  static inline TRunnerData* Data = nullptr;
};

TEST_F(RunnerTest, EveryBuiltInKernelGetsTheVerdictItGetsInProcess) {
  std::vector<TFunctionEntry> kernels;
  for (const auto& module : BuiltInKernelModules())
    for (const TKernelExport& k : module) kernels.push_back({k.Name, k.Function});
  for (const TFunctionEntry& k : kernels) {
    // Both generators start from the same default state, so the two validations can be compared
    // block for block and their final states must agree.
    TRandomGenerator inRunner, inProcess;
    TValidationFailure failure;
    const bool passed = ValidateInRunner(k.FunctionName, failure, inRunner);
    TValidationContext c;
    c.Kernel = k.FunctionPointer;
    c.Reference = InverseDCT_Ref_Pas_1_a;
    c.ValidateData = &Validate;
    c.BenchmarkData = &Benchmark;
    c.Random = &inProcess;
    // The verdicts are compared with each other, not with true: a built-in kernel that fails in
    // this process must fail in the runner as well.
    EXPECT_EQ(passed, trelvik::Validate(c)) << k.FunctionName << ": " << failure.Reason;
    // The random blocks are drawn in the program, whatever the kernel does.
    EXPECT_EQ(inRunner.State, inProcess.State) << k.FunctionName;
  }
}

TEST_F(RunnerTest, EveryJobAsksForItsInputsBackSoNoneCanTellItIsWatched) {
  // A kernel that spoils its input: the runner hands the spoilt input back even to a caller
  // that did not ask, so a kernel cannot keep its inputs whole only where they are looked at.
  TKernelRunner runner(*Data, Options("InverseDCT_Hostile_Pas_14_input"));
  for (const bool Asked : {false, true}) {
    TCallBatch batch;
    batch.Blocks = std::span<const TTestData>(Validate).first(3);
    batch.ReturnInputs = Asked;
    ASSERT_EQ(runner.Run(batch).Done, 3u) << Asked;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(runner.Outputs()[i].Coef[5], Validate[i].Coef[5] + 1) << Asked << " " << i;
      EXPECT_EQ(runner.Outputs()[i].Quant[63], Validate[i].Quant[63]) << Asked << " " << i;
    }
  }
}

TEST_F(RunnerTest, HostileKernelsFailWithTheirReason) {
  const struct {
    const char* Kernel;
    int Test;
    const char* Reason;  // a regular expression over the whole reason
  } cases[] = {
#ifdef _WIN32
      // What the system reports on Windows: the exception that ended the runner, where the
      // runner's record of it agrees.
      {"InverseDCT_Hostile_Pas_1_hang", 1, "timed out after 2 s"},
      {"InverseDCT_Hostile_Pas_2_null", 1,
       "crashed: access violation \\(0xC0000005\\) at trelvik-test-runner\\.exe\\+0x[0-9a-f]+"},
#ifndef _WIN64
      // (Under 64-bit Wine a runner whose kernel overflows its stack ends with exit code 0, no
      // exception reported: left open.)
      {"InverseDCT_Hostile_Pas_3_stack", 1, "stack overflow"},
#endif
      // The C runtime's abort ends the process with code 3.
      {"InverseDCT_Hostile_Pas_4_abort", 1, "called exit\\(3\\)"},
      {"InverseDCT_Hostile_Pas_5_exit", 1, "called exit\\(0\\)"},
      {"InverseDCT_Hostile_Pas_6_uexit", 1, "called exit\\(3\\)"},
      {"InverseDCT_Hostile_Pas_7_throw", 1, "raised an error: kernel gave up"},
      {"InverseDCT_Hostile_Pas_8_mxcsr", 1,
       "changed MXCSR \\(found inside the runner: a check for mistakes, not a proof\\)"},
      {"InverseDCT_Hostile_Pas_9_x87", 1,
       "changed the x87 control word \\(found inside the runner: a check for mistakes, not a "
       "proof\\)"},
#ifdef __x86_64__
      {"InverseDCT_Hostile_Pas_10_rbx", 1,
       "clobbered rbx \\(found inside the runner: a check for mistakes, not a proof\\)"},
#else
      {"InverseDCT_Hostile_Pas_10_rbx", 1,
       "clobbered ebx \\(found inside the runner: a check for mistakes, not a proof\\)"},
#endif
      {"InverseDCT_Hostile_Pas_11_df", 1,
       "left the direction flag set \\(found inside the runner: a check for mistakes, not a "
       "proof\\)"},
      {"InverseDCT_Hostile_Pas_12_1k", 1, "wrote outside its buffers"},
      {"InverseDCT_Hostile_Pas_14_input", 1,
       "changed its input \\(found inside the runner: a check for mistakes, not a proof\\)"},
#else
      {"InverseDCT_Hostile_Pas_1_hang", 1, "timed out after 2 s"},
      {"InverseDCT_Hostile_Pas_2_null", 1,
       "killed by SIGSEGV at trelvik-test-runner\\+0x[0-9a-f]+"},
      {"InverseDCT_Hostile_Pas_3_stack", 1, "stack overflow"},
      {"InverseDCT_Hostile_Pas_4_abort", 1, "killed by SIGABRT at .*"},
      {"InverseDCT_Hostile_Pas_5_exit", 1, "called exit\\(0\\)"},
      {"InverseDCT_Hostile_Pas_6_uexit", 1, "called exit\\(3\\)"},
      {"InverseDCT_Hostile_Pas_7_throw", 1, "raised an error: kernel gave up"},
      {"InverseDCT_Hostile_Pas_8_mxcsr", 1,
       "changed MXCSR \\(found inside the runner: a check for mistakes, not a proof\\)"},
      {"InverseDCT_Hostile_Pas_9_x87", 1,
       "changed the x87 control word \\(found inside the runner: a check for mistakes, not a "
       "proof\\)"},
      {"InverseDCT_Hostile_Pas_10_rbx", 1,
       "clobbered rbx \\(found inside the runner: a check for mistakes, not a proof\\)"},
      {"InverseDCT_Hostile_Pas_11_df", 1,
       "left the direction flag set \\(found inside the runner: a check for mistakes, not a "
       "proof\\)"},
      {"InverseDCT_Hostile_Pas_12_1k", 1, "wrote outside its buffers"},
      {"InverseDCT_Hostile_Pas_13_1m", 1, "killed by SIGSEGV at .*"},
      {"InverseDCT_Hostile_Pas_14_input", 1,
       "changed its input \\(found inside the runner: a check for mistakes, not a proof\\)"},
      {"InverseDCT_Hostile_Pas_15_open", 1,
       "killed by SIGSYS at .*\\(forbidden system call openat\\)"},
      {"InverseDCT_Hostile_Pas_16_blocks", 1, "killed by SIGSEGV.*"},
      {"InverseDCT_Hostile_Pas_17_handler", 1, "killed by SIGSEGV at trelvik-test-runner\\+.*"},
      {"InverseDCT_Hostile_Pas_19_malloc", 1,
       "killed by SIGSYS at .*\\(forbidden system call brk\\)"},
#endif
  };
  // Where the processor can say whether the upper halves are in use, a kernel that leaves them
  // so is found; elsewhere the check cannot run and the kernel passes.
  TRandomGenerator upper;
  TValidationFailure ymm;
  if (ProcessorReportsUpperHalvesInUse()) {
    EXPECT_FALSE(ValidateInRunner("InverseDCT_Hostile_Pas_22_ymm", ymm, upper));
    EXPECT_EQ(ymm.Reason, std::string("returned without vzeroupper") + ADVISORYCHECKNOTE);
  } else {
    EXPECT_TRUE(ValidateInRunner("InverseDCT_Hostile_Pas_22_ymm", ymm, upper)) << ymm.Reason;
  }
  for (const auto& c : cases) {
    TRandomGenerator random;
    TValidationFailure failure;
    EXPECT_FALSE(ValidateInRunner(c.Kernel, failure, random)) << c.Kernel;
    EXPECT_EQ(failure.ValidateNo, c.Test) << c.Kernel;
    EXPECT_TRUE(std::regex_match(failure.Reason, std::regex(c.Reason)))
        << c.Kernel << ": " << failure.Reason;
  }
}

TEST_F(RunnerTest, TheTestsOfOneKernelTogetherGetTheirOwnLimit) {
  TRunnerOptions o = Options("InverseDCT_Hostile_Pas_22_slow");
  o.Limits.ValidationSeconds = 1;
  o.Limits.KernelSeconds = 1.5;
  TRandomGenerator random;
  TValidationFailure failure;
  EXPECT_FALSE(ValidateWith(o, failure, random));
  EXPECT_GT(failure.ValidateNo, 1);
  EXPECT_EQ(failure.Reason.substr(0, failure.Reason.find(" (data set")),
            "timed out after 1.5 s of all its tests");
}

#ifndef _WIN32
// The seccomp filter forbids new threads. On Windows no wall does (the timing job's stops find
// them); the fake runner speaks Linux descriptors.
TEST_F(RunnerTest, AKernelCannotStartAThread) {
  // Thread creation fails inside the runner, so the thread that would fault never runs.
  TRandomGenerator random;
  TValidationFailure failure;
  EXPECT_TRUE(ValidateInRunner("InverseDCT_Hostile_Pas_18_thread", failure, random))
      << failure.Reason;
}

TEST_F(RunnerTest, ForgedOrBrokenAnswersFailTheKernelNotTheProgram) {
  const std::string kInputChanged = std::string("changed its input") + ADVISORYCHECKNOTE;
  const struct {
    const char* Mode;
    const char* Reason;
  } cases[] = {
      {"out-of-turn", "the kernel runner answered out of turn"},
      {"short", "the kernel runner answered with a message of the wrong size"},
      {"ahead", "the kernel runner answered out of turn"},
      {"twice", "the kernel runner answered out of turn"},
      // Its progress counter and fault record are its word: it died, and by the signal seen.
      {"progress-then-crash", "killed by SIGSEGV"},
      // What the system reports of its confinement is checked before the first job.
      {"unconfined", "could not confine the kernel"},
      {"two-filters", "could not confine the kernel"},
      {"odd-reason",
       "failed (the kernel runner says: killed by the system's OOM killer; not the kernel's "
       "fault)"},
      // Blocks claimed done whose outputs were never written are judged, and fail.
      {"claims-all-done", kInputChanged.c_str()},
  };
  for (const auto& c : cases) {
    TKernelRunner runner(*Data, Options(c.Mode, TRELVIK_FAKE_RUNNER));
    TValidationContext v;
    v.Calls = &runner;
    v.Reference = InverseDCT_Ref_Pas_1_a;
    TValidationFailure failure;
    v.Failure = &failure;
    EXPECT_FALSE(Validate1(v)) << c.Mode;
    EXPECT_EQ(failure.Reason, c.Reason) << c.Mode;
  }
}

TEST_F(RunnerTest, ARunnerLeavesNothingForTheNextAndHoldsItsSampleLogOnlyInATimingJob) {
  // Two runners one after the other take the same exchange area: what the first left in it is
  // gone for the second (it greets with 7 when it finds the message).
  {
    TKernelRunner sender(*Data, Options("leaves-message", TRELVIK_FAKE_RUNNER));
    EXPECT_EQ(sender.Digit(), '4');
  }
  TKernelRunner receiver(*Data, Options("reads-message", TRELVIK_FAKE_RUNNER));
  EXPECT_EQ(receiver.Digit(), '4');
  // The log is taken back after the greeting: filling it later faults, and the job fails.
  TKernelRunner late(*Data, Options("touches-log-late", TRELVIK_FAKE_RUNNER));
  ASSERT_EQ(late.Digit(), '4');
  TValidationContext v;
  v.Calls = &late;
  v.Reference = InverseDCT_Ref_Pas_1_a;
  TValidationFailure failure;
  v.Failure = &failure;
  EXPECT_FALSE(Validate1(v));
  EXPECT_EQ(failure.Reason, "killed by SIGBUS");
}

TEST(RunnerFolderTest, AStaleFolderOfAProgramNoLongerRunningIsRemovedAndNothingElse) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / "stale-runner-folders";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // A process that has ended and been reaped: its number names no running program.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string dead = "trelvik-runner." + std::to_string(gone) + ".abcdef";
  const std::string live = "trelvik-runner." + std::to_string(getpid()) + ".abcdef";
  const std::string full = "trelvik-runner." + std::to_string(gone) + ".ghijkl";
  const std::string other = "trelvik-runner.abcdef";
  for (const std::string& name : {dead, live, full, other}) fs::create_directory(dir / name);
  std::ofstream(dir / full / "kept") << "x";
  RemoveStaleRunnerDirectories(dir.string());
  EXPECT_FALSE(fs::exists(dir / dead));
  EXPECT_TRUE(fs::exists(dir / live));   // this program's: its runners may still use it
  EXPECT_TRUE(fs::exists(dir / full));   // not empty: not a runner's folder
  EXPECT_TRUE(fs::exists(dir / other));  // no program's number in its name
  fs::remove_all(dir);
}

#endif

TEST_F(RunnerTest, ARunnersFolderIsRemovedHoweverItEnds) {
  namespace fs = std::filesystem;
#ifdef _WIN32
  const std::string ours = "trelvik-runner." + std::to_string(GetCurrentProcessId()) + ".";
#else
  const std::string ours = "trelvik-runner." + std::to_string(getpid()) + ".";
#endif
  auto folders = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
      n += e.path().filename().string().rfind(ours, 0) == 0 ? 1 : 0;
    return n;
  };
  for (const char* kernel : {"InverseDCT_Ref_Pas_1_a", "InverseDCT_Hostile_Pas_2_null"}) {
    {
      TKernelRunner runner(*Data, Options(kernel));
      EXPECT_EQ(folders(), 1) << kernel;
      TValidationContext v;
      v.Calls = &runner;
      v.Reference = InverseDCT_Ref_Pas_1_a;
      Validate1(v);
    }
    EXPECT_EQ(folders(), 0) << kernel;
  }
}

#ifdef _WIN32
TEST_F(RunnerTest, TheRunnerLivesInTheJobObjectTheProgramMadeForIt) {
  // The job the program made, as the system shows it, before the first job; required here, so
  // a runner outside it would fail.
  TRunnerOptions o = Options("InverseDCT_Ref_Pas_1_a", TRELVIK_PROGRAM_RUNNER);
  o.Limits.RequireConfinement = true;
  TKernelRunner runner(*Data, o);
  EXPECT_NE(runner.Digit(), '?') << runner.Failed();
  EXPECT_TRUE(runner.Walls().JobObject);
  EXPECT_EQ(runner.Note(), "");
}
#else
TEST_F(RunnerTest, WithoutNamespacesARunnerSaysSoAndRunsEvenWhenConfinementIsRequired) {
  // Namespaces the system does not offer are not a wall that failed; Landlock missing still is.
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / ("nowalls." + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path withoutNamespaces = dir / "trelvik-test-runner.walls-landlock+seccomp";
  const fs::path withoutLandlock = dir / "trelvik-test-runner.walls-namespaces+seccomp";
  fs::create_symlink(TRELVIK_TEST_RUNNER, withoutNamespaces);
  fs::create_symlink(TRELVIK_TEST_RUNNER, withoutLandlock);
  TRunnerOptions o = Options("InverseDCT_Ref_Pas_1_a", withoutNamespaces.c_str());
  o.Limits.RequireConfinement = true;
  TKernelRunner runner(*Data, o);
  EXPECT_NE(runner.Digit(), '?') << runner.Failed();
  EXPECT_EQ(runner.Note(), "runs without its namespaces: left out");
  EXPECT_FALSE(runner.Walls().Namespaces);
  EXPECT_TRUE(runner.Walls().Landlock);
  EXPECT_TRUE(runner.Walls().Seccomp);
  TRunnerOptions strict = Options("InverseDCT_Ref_Pas_1_a", withoutLandlock.c_str());
  strict.Limits.RequireConfinement = true;
  TKernelRunner refused(*Data, strict);
  EXPECT_EQ(refused.Digit(), '?');
  EXPECT_EQ(refused.Failed(), "could not confine the kernel");
  fs::remove_all(dir);
}

TEST_F(RunnerTest, ARunnerWithoutItsFilterIsSaidSoOrRefusedWhenConfinementIsRequired) {
  TKernelRunner lenient(*Data, Options("no-filter", TRELVIK_FAKE_RUNNER));
  EXPECT_EQ(lenient.Digit(), '4');
  // What the system shows of it is what it is said to lack, whatever it says itself.
  EXPECT_EQ(lenient.Note(), "runs without its seccomp filter; runs without its namespaces");
  EXPECT_FALSE(lenient.Walls().Namespaces);
  EXPECT_FALSE(lenient.Walls().Seccomp);
  EXPECT_EQ(lenient.Failed(), "");
  TRunnerOptions strict = Options("no-filter", TRELVIK_FAKE_RUNNER);
  strict.Limits.RequireConfinement = true;
  TKernelRunner refused(*Data, strict);
  EXPECT_EQ(refused.Digit(), '?');
  EXPECT_EQ(refused.Failed(), "could not confine the kernel");
  // A plug-in's runner must be confined unless AllowUnconfined says otherwise; the runner is
  // told so too (it ends rather than load the file unconfined).
  TRunnerOptions plugin = Options("no-filter", TRELVIK_FAKE_RUNNER);
  plugin.PluginFile = std::string(TRELVIK_TEST_PLUGINS) + "/good.so";
  {
    TKernelRunner closed(*Data, plugin);
    EXPECT_EQ(closed.Digit(), '?');
    EXPECT_EQ(closed.Failed(), "could not confine the kernel");
  }
  plugin.Limits.AllowUnconfined = true;
  TKernelRunner allowed(*Data, plugin);
  EXPECT_EQ(allowed.Digit(), '4');
  EXPECT_EQ(allowed.Failed(), "");
  plugin.Limits.RequireConfinement = true;  // which AllowUnconfined does not lift
  TKernelRunner required(*Data, plugin);
  EXPECT_EQ(required.Digit(), '?');
  EXPECT_EQ(required.Failed(), "could not confine the kernel");
  // The program's runner is confined here, so requiring it changes nothing.
  TRunnerOptions confined = Options("InverseDCT_Ref_Pas_1_a", TRELVIK_PROGRAM_RUNNER);
  confined.Limits.RequireConfinement = true;
  TKernelRunner runner(*Data, confined);
  EXPECT_NE(runner.Digit(), '?') << runner.Failed();
  // (Where the system allows no user namespaces, it says so and runs.)
  if (SystemAllowsUserNamespaces())
    EXPECT_EQ(runner.Note(), "");
  else
    EXPECT_EQ(runner.Note().rfind("runs without its namespaces: unshare: ", 0), 0u);
  EXPECT_EQ(runner.Walls().Namespaces, SystemAllowsUserNamespaces());
  EXPECT_TRUE(runner.Walls().Landlock);
  EXPECT_TRUE(runner.Walls().Seccomp);
}

#endif

TEST_F(RunnerTest, ARunnerKilledFromOutsideFailsItsJob) {
  TKernelRunner runner(*Data, Options("InverseDCT_Hostile_Pas_1_hang"));
  std::thread killer([pid = runner.Pid()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
#ifdef _WIN32
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (process != nullptr) TerminateProcess(process, 0xC0000005);
    if (process != nullptr) CloseHandle(process);
#else
    kill(pid, SIGKILL);
#endif
  });
  TValidationContext v;
  v.Calls = &runner;
  v.Reference = InverseDCT_Ref_Pas_1_a;
  TValidationFailure failure;
  v.Failure = &failure;
  EXPECT_FALSE(Validate1(v));
  killer.join();
#ifdef _WIN32
  EXPECT_EQ(failure.Reason, "crashed: access violation (0xC0000005)");
#else
  EXPECT_EQ(failure.Reason, "killed by SIGKILL");
#endif
}

TEST_F(RunnerTest, CancellingEndsAHangingJobAtOnceAndLeavesNoChild) {
  std::atomic<bool> cancel{false};
  TRunnerOptions o = Options("InverseDCT_Hostile_Pas_1_hang");
  o.Limits.ValidationSeconds = 30;
  o.Cancelled = [&cancel] { return cancel.load(); };
  pid_t pid = -1;
  const auto start = std::chrono::steady_clock::now();
  {
    TKernelRunner runner(*Data, o);
    pid = runner.Pid();
    std::thread canceller([&cancel] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      cancel = true;
    });
    TValidationContext v;
    v.Calls = &runner;
    v.Reference = InverseDCT_Ref_Pas_1_a;
    EXPECT_THROW(Validate1(v), ERunnerCancelled);
    canceller.join();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
#ifdef _WIN32
  // The runner has ended: no process of that number runs.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process != nullptr) {
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
    CloseHandle(process);
  }
#else
  // The runner was reaped: no such child remains.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
#endif
}

}  // namespace
}  // namespace trelvik

// The .so plug-ins are Linux's; the Windows DLLs have their own table (runner/windows).
#ifndef _WIN32
namespace trelvik {
namespace {

std::string Plugin(const std::string& Name) {
  return std::string(TRELVIK_TEST_PLUGINS) + "/" + Name + ".so";
}

TEST(PluginTest, EachUnsoundFileIsRefusedWithItsReason) {
  const std::string dir = ::testing::TempDir();
  const std::string notALibrary = dir + "/notalib.so";
  FILE* f = std::fopen(notALibrary.c_str(), "w");
  std::fputs("not a library\n", f);
  std::fclose(f);
  const struct {
    std::string File;
    const char* Reason;  // a regular expression over the whole reason
  } cases[] = {
      {notALibrary, "not a loadable library: .*"},
      {Plugin("nosymbol"), "has no trelvik_kernel_module"},
      {Plugin("nullmodule"), "trelvik_kernel_module returned null"},
      {Plugin("nullname"), "kernel 0 has no name"},
      {Plugin("badnumber"),
       "kernel 0 'InverseDCT_Plugin_Pas_one_a' does not follow "
       "InverseDCT_<author>_<type>_<number>_<variant>: 'one' is not a valid integer value"},
      {Plugin("nullfunction"), "kernel 'InverseDCT_Plugin_Pas_1_a' has no function"},
      {Plugin("badabi"), "speaks kernel ABI 2, not 1"},
      {Plugin("nokernels"), "lists 0 kernels \\(1 to 1024 are allowed\\)"},
      {Plugin("toomany"), "lists 1025 kernels \\(1 to 1024 are allowed\\)"},
      {Plugin("taken"), "kernel name 'InverseDCT_Ref_Pas_1_a' is taken"},
      {Plugin("ctorcrash"), "crashed while loading: killed by SIGSEGV"},
      {Plugin("ctorexit"), "ended the program while loading: called exit\\(0\\)"},
      {Plugin("ctorhang"), "hung while loading \\(timed out after 1 s\\)"},
      {Plugin("ctorwrites"), "crashed while loading: killed by SIGSYS"},
      // No filter of its own, no code made writable and executable again.
      {Plugin("ctorseccomp"), "crashed while loading: killed by SIGSYS"},
      // (SIGSEGV where the page it makes writable, so no longer executable, holds the
      // runner's code that is loading it.)
      {Plugin("ctorpatch"), "crashed while loading: killed by SIG(SYS|SEGV)"},
      {dir + "/missing.so", "cannot be read: No such file or directory"},
  };
  for (const auto& c : cases) {
    const TPluginListing l = ListPlugin(TRELVIK_PROGRAM_RUNNER, c.File, 1);
    EXPECT_TRUE(l.Kernels.empty()) << c.File;
    EXPECT_TRUE(std::regex_match(l.Rejected, std::regex(c.Reason))) << c.File << ": " << l.Rejected;
  }
  // The planted file was never written: the loading policy forbids it.
  EXPECT_FALSE(std::filesystem::exists("planted.txt"));
}

// Listing the same file twice makes the second collide with the first, which shows that names
// accepted from one file count as taken for the next, as the built-in names do.
TEST(PluginTest, ASoundPluginListsItsKernelsAndANameTakenByAnEarlierFileIsRefused) {
  const std::vector<std::string> builtIn = {"InverseDCT_Ref_Pas_1_a"};
  const auto listings =
      ListPlugins(TRELVIK_PROGRAM_RUNNER, {Plugin("good"), Plugin("good")}, builtIn, 5);
  ASSERT_EQ(listings.size(), 2u);
  ASSERT_EQ(listings[0].Kernels.size(), 1u) << listings[0].Rejected;
  EXPECT_EQ(listings[0].Kernels[0].Name, "InverseDCT_Plugin_Pas_1_a");
  EXPECT_NE(listings[0].Kernels[0].Digit, '?');
  EXPECT_EQ(listings[1].Rejected, "kernel name 'InverseDCT_Plugin_Pas_1_a' is taken");
}

TEST(PluginTest, AConstructorReadsNoFileOfTheUsersAndTakesNoMachinesMemory) {
  const char* secret = "/tmp/trelvik-test-secret";
  std::FILE* f = std::fopen(secret, "w");
  ASSERT_NE(f, nullptr);
  std::fputs("key", f);
  std::fclose(f);
  const TPluginListing thief = ListPlugin(TRELVIK_PROGRAM_RUNNER, Plugin("ctorsteals"), 5);
  std::remove(secret);
  ASSERT_EQ(thief.Kernels.size(), 1u) << thief.Rejected;
  // Had it read the file, its name would carry "6b6579".
  EXPECT_EQ(thief.Kernels[0].Name, "InverseDCT_Thief_Pas_33_a");
  // Its 3.5 GB are beyond the runner's address space: the allocation fails, and the heap
  // cannot grow either. (Had it got them, its name would end in "b".)
  const TPluginListing hog = ListPlugin(TRELVIK_PROGRAM_RUNNER, Plugin("ctorhog"), 5);
  EXPECT_TRUE(hog.Kernels.empty());
  EXPECT_EQ(hog.Rejected, "crashed while loading: killed by SIGSYS");
}

TEST(PluginTest, AListingForgedByAConstructorRefusesTheWholeFile) {
  const struct {
    const char* Plugin;
    const char* Reason;
  } cases[] = {
      {"forgetaken", "kernel name 'InverseDCT_Ref_Pas_1_a' is taken"},
      {"forgetwice", "kernel name 'InverseDCT_Forge_Pas_27_a' is listed twice"},
      {"forgeescape", "kernel 0 has a name that is not printable text without spaces"},
      {"forgehtml", "kernel 0 has a name with characters other than letters, digits and _ . + -"},
      {"forgelong", "kernel 0 has a name that is empty or too long"},
  };
  std::vector<std::string> builtIn;
  for (const auto& module : BuiltInKernelModules())
    for (const TKernelExport& k : module) builtIn.push_back(k.Name);
  for (const auto& c : cases) {
    const auto listings = ListPlugins(TRELVIK_PROGRAM_RUNNER, {Plugin(c.Plugin)}, builtIn, 5);
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_TRUE(listings[0].Kernels.empty()) << c.Plugin;
    EXPECT_EQ(listings[0].Rejected, c.Reason) << c.Plugin;
  }
}

class PluginRunnerTest : public RunnerTest {
 protected:
  // Plug-in kernels go through the program's runner instead of the test runner; only PluginFile is
  // added to the usual options.
  static TRunnerOptions PluginOptions(const std::string& File, const std::string& Kernel) {
    TRunnerOptions o = Options(Kernel, TRELVIK_PROGRAM_RUNNER);
    o.PluginFile = File;
    return o;
  }
  static bool ValidatePlugin(const std::string& File, const std::string& Kernel,
                             TValidationFailure& Failure) {
    TRandomGenerator random;
    return ValidateWith(PluginOptions(File, Kernel), Failure, random);
  }
};

TEST_F(PluginRunnerTest, PluginKernelsAreJudgedLikeBuiltInOnes) {
  TValidationFailure failure;
  EXPECT_TRUE(ValidatePlugin(Plugin("good"), "InverseDCT_Plugin_Pas_1_a", failure))
      << failure.Reason;
  // The same failure object serves all the calls, so its contents have to be checked before the
  // next validation overwrites them.
  EXPECT_FALSE(ValidatePlugin(Plugin("wrong"), "InverseDCT_PluginWrong_Pas_2_a", failure));
  EXPECT_EQ(failure.ValidateNo, 1);
  EXPECT_EQ(failure.Reason, "differs from the reference by 2");
  // Its library's memory is read-only once loaded: remembering a result faults.
  EXPECT_FALSE(ValidatePlugin(Plugin("memo"), "InverseDCT_PluginMemo_Pas_3_a", failure));
  EXPECT_TRUE(
      std::regex_match(failure.Reason, std::regex("killed by SIGSEGV at memo\\.so\\+0x[0-9a-f]+")))
      << failure.Reason;
  EXPECT_FALSE(ValidatePlugin(Plugin("files"), "InverseDCT_PluginFiles_Pas_4_a", failure));
  EXPECT_TRUE(std::regex_match(failure.Reason, std::regex(".*forbidden system call openat\\)")))
      << failure.Reason;
}

std::string FileBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

TEST_F(PluginRunnerTest, WhatRunsIsTheFileAsListedNotAFileLaterPutInItsPlace) {
  namespace fs = std::filesystem;
  const fs::path file = fs::path(::testing::TempDir()) / "swapped.so";
  fs::copy_file(Plugin("good"), file, fs::copy_options::overwrite_existing);
  const TPluginListing listed = ListPlugin(TRELVIK_PROGRAM_RUNNER, file.string(), 5);
  ASSERT_EQ(listed.Kernels.size(), 1u) << listed.Rejected;
  // Replaced after the listing by a kernel of the same name that is wrong.
  fs::remove(file);
  fs::copy_file(Plugin("wrong"), file);
  TValidationFailure failure;
  EXPECT_TRUE(ValidatePlugin(file.string(), "InverseDCT_Plugin_Pas_1_a", failure))
      << failure.Reason;
  // The results name it by the hash of the bytes that ran, not of the file now on disk.
  EXPECT_EQ(PluginImage(file.string())->Sha256, Sha256Hex(FileBytes(Plugin("good"))));
  EXPECT_NE(PluginImage(file.string())->Sha256, Sha256Hex(FileBytes(file.string())));
  fs::remove(file);
}

TEST(PluginTest, APlugInThatNeedsALibraryOfItsOwnIsRefused) {
  const TPluginListing l = ListPlugin(TRELVIK_PROGRAM_RUNNER, Plugin("libcount"), 5);
  EXPECT_TRUE(l.Kernels.empty());
  EXPECT_EQ(l.Rejected, "depends on libtimingstate.so");
}

TEST_F(PluginRunnerTest, AKernelTheJobRunnerDoesNotFindUnderItsListedNameFails) {
  TValidationFailure failure;
  EXPECT_FALSE(ValidatePlugin(Plugin("good"), "InverseDCT_Plugin_Pas_99_a", failure));
  EXPECT_EQ(failure.Reason, "not found in its file");
}

// A private file and a link whose target text is a secret, for a constructor to look up. Made
// atomically and left in place: test processes beside this one may be reading them.
void MakeLookedUpFiles() {
  namespace fs = std::filesystem;
  const std::string secret = "/tmp/trelvik-test-look-secret", link = "/tmp/trelvik-test-look-link";
  const std::string own = "." + std::to_string(getpid());
  std::ofstream(secret + own) << "key";
  fs::rename(secret + own, secret);
  fs::remove(link + own);
  fs::create_symlink("secret-target", link + own);
  fs::rename(link + own, link);
}

TEST_F(PluginRunnerTest, AConstructorFindsNoPathOfTheMachineAndCanMakeNoCodeOfItsOwn) {
  // Each plug-in keeps its listed name only when its constructor found nothing (a lookup that
  // found something, or code it wrote and ran, changes the name): the lister and a job runner,
  // which holds the areas too, both load it under that name.
  MakeLookedUpFiles();
  const struct {
    const char* Plugin;
    const char* Kernel;
  } cases[] = {
      // stat, open, readlink (a link's text, the runner's own path), access, dlopen of a
      // library the plug-in does not depend on.
      {"ctorlooks", "InverseDCT_Look_Pas_35_a"},
      // The areas mapped twice, once writable and once executable.
      {"ctordoublemaps", "InverseDCT_WX_Pas_36_a"},
  };
  for (const auto& c : cases) {
    // Where the system allows no user namespaces, lookups are not walled off (the runner says
    // so, and its records too).
    if (c.Plugin == std::string("ctorlooks") && !SystemAllowsUserNamespaces()) continue;
    const TPluginListing l = ListPlugin(TRELVIK_PROGRAM_RUNNER, Plugin(c.Plugin), 5);
    ASSERT_EQ(l.Kernels.size(), 1u) << c.Plugin << ": " << l.Rejected;
    EXPECT_EQ(l.Kernels[0].Name, c.Kernel);
    TValidationFailure failure;
    EXPECT_TRUE(ValidatePlugin(Plugin(c.Plugin), c.Kernel, failure))
        << c.Plugin << ": " << failure.Reason;
  }
}

TEST(PluginTest, EachWallAloneStopsWhatItShould) {
  if (!SystemAllowsUserNamespaces()) GTEST_SKIP() << "this system allows no user namespaces";
  MakeLookedUpFiles();
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / ("walls." + std::to_string(getpid()));
  fs::create_directories(dir);
  // What each plug-in's listing says, as "name" or "refused: reason" (a regular expression).
  const struct {
    const char* Walls;
    const char* Plugin;
    const char* Listed;
  } cases[] = {
      // No wall: the attacks work, so each row below shows what its wall stops.
      {"", "ctorlooks", "InverseDCT_LookS3O6b6579L[0-9a-f]+E[0-9]+PZ_Pas_35_a"},
      {"", "ctorseccomp", "InverseDCT_Ctor_Pas_31_a"},
      // The empty root: no path of the machine is there to look up, open or load.
      {"namespaces", "ctorlooks", "InverseDCT_Look_Pas_35_a"},
      // The file system rules: the private file cannot be opened, though lookups still work
      // (and libraries load from the system folders).
      {"landlock", "ctorlooks", "InverseDCT_LookS3L[0-9a-f]+E[0-9]+PZ_Pas_35_a"},
      // (the file it would plant would keep its runner's folder from being removed, below)
      {"landlock", "ctorwrites", "InverseDCT_Ctor_Pas_23_a"},
      // The filter: no file opened for writing, no filter of its own.
      {"seccomp", "ctorwrites", "refused: crashed while loading: killed by SIGSYS"},
      {"seccomp", "ctorseccomp", "refused: crashed while loading: killed by SIGSYS"},
  };
  for (const auto& c : cases) {
    const fs::path runner = dir / (std::string("trelvik-test-runner.walls-") + c.Walls);
    if (!fs::exists(fs::symlink_status(runner))) fs::create_symlink(TRELVIK_TEST_RUNNER, runner);
    const TPluginListing l = ListPlugin(runner.string(), Plugin(c.Plugin), 5);
    const std::string listed = l.Kernels.size() == 1 ? l.Kernels[0].Name : "refused: " + l.Rejected;
    EXPECT_TRUE(std::regex_match(listed, std::regex(c.Listed)))
        << "walls '" << c.Walls << "', " << c.Plugin << ": " << listed;
  }
  fs::remove_all(dir);
  // Every runner's folder is gone: none had a file planted in it.
  const std::string ours = "trelvik-runner." + std::to_string(getpid()) + ".";
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
    EXPECT_NE(e.path().filename().string().rfind(ours, 0), 0u) << e.path();
}

TEST_F(PluginRunnerTest, AKernelThatForgesItsProgressAndFaultRecordFailsByTheSignalSeen) {
  TValidationFailure failure;
  EXPECT_FALSE(ValidatePlugin(Plugin("forger"), "InverseDCT_Forger_Pas_25_a", failure));
  EXPECT_EQ(failure.ValidateNo, 1);
  // The runner's fault handler writes the record last; either way the forged text is gone.
  EXPECT_TRUE(std::regex_match(failure.Reason,
                               std::regex("killed by SIGSEGV( at forger\\.so\\+0x[0-9a-f]+)?")))
      << failure.Reason;
}

}  // namespace
}  // namespace trelvik

namespace trelvik {
namespace {

std::vector<std::string> LinesOf(const std::string& Text) {
  std::vector<std::string> lines;
  std::stringstream in(Text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(PluginRunnerTest, ARunnersOutputIsShownBoundedWithItsNameAndNeverHoldsItUp) {
  // The kernel writes about a megabyte in one validation: far more than a pipe holds while
  // nobody reads it, and far more than is shown.
  ::testing::internal::CaptureStderr();
  TValidationFailure failure;
  const bool passed = ValidatePlugin(Plugin("chatty"), "InverseDCT_Chatty_Pas_24_a", failure);
  const std::vector<std::string> lines = LinesOf(::testing::internal::GetCapturedStderr());
  EXPECT_TRUE(passed) << failure.Reason;
  ASSERT_FALSE(lines.empty());
  size_t bytes = 0;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("InverseDCT_Chatty_Pas_24_a: ", 0), 0u) << line;
    bytes += line.size() + 1;
  }
  EXPECT_EQ(lines.back(), "InverseDCT_Chatty_Pas_24_a: ... (output cut)");
  EXPECT_LT(bytes, 2 * RunnerOutputLimit);
}

TEST(PluginTest, WhatAConstructorPrintsIsShownAsItsOutputNeverReadAsTheListing) {
  ::testing::internal::CaptureStderr();
  const TPluginListing l = ListPlugin(TRELVIK_PROGRAM_RUNNER, Plugin("chatty"), 5);
  const std::string shown = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(l.Kernels.size(), 1u) << l.Rejected;
  EXPECT_EQ(l.Kernels[0].Name, "InverseDCT_Chatty_Pas_24_a");
  const std::string label = Plugin("chatty") + ": ";
  EXPECT_EQ(LinesOf(shown), (std::vector<std::string>{label + "K 4 InverseDCT_Ref_Pas_1_b",
                                                      label + "?[2Jcleared"}));
}

}  // namespace
}  // namespace trelvik
#endif
