/*
 * Drives the trelvik-kernel command line from within the test process and checks its exit code,
 * output and error text. Tests write small data files from three fixed blocks, call RunTool and
 * compare the text, while the kernels themselves normally run in a separate runner process that
 * the fixture sets. The tool's registry is shared by all calls in the process and is filled when
 * it is found empty. A test that adds entries or changes the plug-in path therefore puts the
 * registry and the environment back before its checks.
 */
#include "KernelTool.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "registry/FunctionRegistry.h"
#include "validation/TestData.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

struct Result {
  // As the tests expect it: 0 for success, including differences of at most 1; 1 when a kernel is
  // further off or fails on a data set, or list can't read a plug-in; 2 when the command can't be
  // carried out.
  int code;
  std::string out, err;
};

// The arguments leave out the program name. Each call gets new streams, but the registry carries
// over from one call to the next.
Result RunTool(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int code = RunKernelTool(args, out, err);
  return {code, out.str(), err.str()};
}

// The blocks of the kernels' documented examples.
TTestData Test1Block() {
  TTestData d{};
  // The product of coefficient and quantizer is i * i, from 0 at element 0 to 3969 at element 63.
  // The tests expect each kernel they compare on this block to match the reference.
  for (int i = 0; i < 64; ++i) {
    d.Coef[i] = static_cast<int16_t>(i);
    d.Quant[i] = i;
  }
  return d;
}
TTestData Elements49And60Block() {
  TTestData d{};
  // Two lone coefficients that bring out the rounding of the schemes: samples 3 and 60 come out
  // one apart between them. The 14 at element 49 is also the mark on which the test runner's
  // hostile kernel crashes.
  d.Coef[49] = 14;
  d.Coef[60] = 36;
  for (auto& q : d.Quant) q = 4096;
  return d;
}
TTestData Element8Block() {
  TTestData d{};
  d.Coef[8] = 100;
  for (auto& q : d.Quant) q = 512;
  // One very large product, 100 * 130560 = 13056000. It drives the samples to 0 or 255, and the
  // kernels differ in which rows go which way.
  d.Quant[8] = 130560;
  return d;
}

// Text in the form the run command prints: each value fills a row of eight, with single spaces
// between and a newline at the end. A value of 255 gives "255 255 255 255 255 255 255 255".
std::string Rows(std::initializer_list<int> perRow) {
  std::string s;
  for (int v : perRow) {
    for (int c = 0; c < 8; ++c) s += (c ? " " : "") + std::to_string(v);
    s += '\n';
  }
  return s;
}

// The built-in kernels in the selection list's order, sorted apart from the tool's registry
// (left empty, as the tool fills it on first use).
std::vector<std::string> SortedBuiltInKernels() {
  // A registry of its own, so the expected order doesn't depend on what the tool's registry holds
  // at that moment.
  TFunctionRegistry registry;
  for (const auto& module : BuiltInKernelModules()) registry.RegisterKernelModule(module);
  registry.SortFunctionArray();
  std::vector<std::string> names;
  for (const TFunctionEntry& entry : registry.FunctionArray) names.push_back(entry.FunctionName);
  return names;
}

// The environment as the tool reads it; the Windows C runtime has no setenv.
void SetVariable(const char* Name, const std::string& Value) {
#ifdef _WIN32
  _putenv_s(Name, Value.c_str());
#else
  // The 1 overwrites a value that is already set.
  setenv(Name, Value.c_str(), 1);
#endif
}
void UnsetVariable(const char* Name) {
#ifdef _WIN32
  // In the Windows C runtime an empty value removes the variable.
  _putenv_s(Name, "");
#else
  unsetenv(Name);
#endif
}

// The file name of a plug-in on this system.
std::string PluginName(const std::string& Stem) {
#ifdef _WIN32
  return Stem + ".dll";
#else
  return Stem + ".so";
#endif
}

class KernelToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test tree's runner: the built-in kernels and the hostile ones.
    SetKernelToolRunner(TRELVIK_TEST_RUNNER);
    // The process id keeps test processes that run at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("trelvik-kerneltool-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // The plug-ins of the user who runs the tests stay out of the tool's list.
    UnsetVariable("TRELVIK_KERNEL_PATH");
    // Both variables are set on every system, so no case is needed for each. The folder they name
    // isn't created here.
    SetVariable("XDG_DATA_HOME", (dir_ / "data").string());
    SetVariable("APPDATA", (dir_ / "data").string());
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Binary mode keeps line ends as given, which matters for text with \r\n in it. The temporary
  // stream is closed before the path is returned, so the tool reads a complete file.
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // The position in the array is the number that --set takes, counted from 0.
  std::string WriteData(const std::string& name, const TTestDataArray& data) {
    return Write(name, FormatTestData(data));
  }
  fs::path dir_;
};

TEST_F(KernelToolTest, ListGivesTheSelectionListOrder) {
  Result r = RunTool({"list"});
  EXPECT_EQ(r.code, 0);
  std::vector<std::string> listed;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) listed.push_back(line);
  // The order is by number within a name, not by plain text: Pas_9 stands before Pas_10, which a
  // string sort would turn round.
  EXPECT_EQ(listed, SortedBuiltInKernels());
  // Whatever else the modules hold, the shipped kernels come in this order.
  const std::vector<std::string> shipped = {"InverseDCT_GMV_Pas_6_a",  "InverseDCT_GMV_Pas_7_a",
                                            "InverseDCT_GMV_Pas_8_a",  "InverseDCT_GMV_Pas_9_a",
                                            "InverseDCT_GMV_Pas_10_a", "InverseDCT_GMV_Pas_11_a",
                                            "InverseDCT_GMV_Pas_12_a", "InverseDCT_KW_Pas_1_a",
                                            "InverseDCT_PQ_Pas_2_a",   "InverseDCT_Ref_Pas_1_a"};
  auto from = listed.begin();
  for (const std::string& name : shipped) {
    EXPECT_EQ(std::count(listed.begin(), listed.end(), name), 1) << name << "\n" << r.out;
    // The search goes on from the last name found instead of the start, so a name that stands too
    // early is not found. Other kernels may lie between the shipped ones.
    from = std::find(from, listed.end(), name);
    ASSERT_NE(from, listed.end()) << name << " is missing or out of order:\n" << r.out;
  }
}

TEST_F(KernelToolTest, RunPrintsTheReferenceSamplesOfTheFixedBlock) {
  // The block asked for is the second, so a tool that ignored --set and ran the first would fail.
  const std::string file = WriteData("d.txt", {Element8Block(), Test1Block()});
  Result r = RunTool({"run", "InverseDCT_Ref_Pas_1_a", file, "--set", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0], "139 124 131 127 129 128 128 128");
  EXPECT_EQ(rows[1], "111 134 124 129 126 128 127 128");
  // The last row is flat at 128, the middle of the sample range.
  EXPECT_EQ(rows[7], "128 128 128 128 128 128 128 128");
  EXPECT_EQ(r.err, "");
}

TEST_F(KernelToolTest, RunGivesEachSchemesSamples) {
  const std::string file = WriteData("d.txt", {Elements49And60Block(), Element8Block()});
  struct Case {
    const char* kernel;
    // Samples are numbered row by row: 3 is row 0, column 3, and 60 is row 7, column 4.
    int sample3, sample60;
    std::string element8Rows;
  };
  // Schemes A and B agree on the element 8 block, so samples 3 and 60 of the other block are what
  // tells them apart.
  const std::string a = Rows({255, 0, 255, 0, 255, 0, 255, 0});
  const Case cases[] = {
      {"InverseDCT_Ref_Pas_1_a", 140, 116, Rows({255, 255, 255, 255, 0, 0, 0, 0})},
      {"InverseDCT_PQ_Pas_2_a", 140, 116, a},   // scheme A
      {"InverseDCT_GMV_Pas_6_a", 140, 116, a},  // scheme A
      {"InverseDCT_GMV_Pas_8_a", 139, 117, a},  // scheme B
      {"InverseDCT_GMV_Pas_12_a", 139, 117, a},
      {"InverseDCT_KW_Pas_1_a", 139, 117, Rows({255, 0, 255, 255, 0, 0, 255, 0})},  // C
  };
  for (const auto& c : cases) {
    Result r = RunTool({"run", c.kernel, file, "--set", "0"});
    ASSERT_EQ(r.code, 0) << c.kernel << r.err;
    std::istringstream in(r.out);
    std::vector<int> samples;
    // Reading numbers skips spaces and line ends alike, which leaves the grid as one list of 64.
    for (int v; in >> v;) samples.push_back(v);
    ASSERT_EQ(samples.size(), 64u) << c.kernel;
    EXPECT_EQ(samples[3], c.sample3) << c.kernel;
    EXPECT_EQ(samples[60], c.sample60) << c.kernel;
    r = RunTool({"run", c.kernel, file, "--set", "1"});
    // Here the whole text is compared, so the layout of the grid is checked along with the values.
    EXPECT_EQ(r.out, c.element8Rows) << c.kernel;
  }
}

TEST_F(KernelToolTest, CompareCountsDifferencesAndShowsTheWorstBlock) {
  const std::string file =
      WriteData("d.txt", {Test1Block(), Elements49And60Block(), Element8Block()});
  // Set 0 agrees. Set 1 gives the two samples that are off by 1. In set 2 the kernel's rows start
  // 255, 0, 255, 0 where the reference has 255 in the first four and 0 in the last four, so four
  // rows of eight, 32 samples, are off by 255. That makes set 2 the one shown and the exit code 1.
  Result r = RunTool({"compare", "InverseDCT_GMV_Pas_8_a", file});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            "3 data sets, 2 differ, largest difference 255\n"
            "2 samples differ by 1, 32 samples differ by more than 1\n"
            "Data set 2 (kernel minus reference):\n"
            "   0   0   0   0   0   0   0   0\n"
            "-255-255-255-255-255-255-255-255\n"
            "   0   0   0   0   0   0   0   0\n"
            "-255-255-255-255-255-255-255-255\n"
            " 255 255 255 255 255 255 255 255\n"
            "   0   0   0   0   0   0   0   0\n"
            " 255 255 255 255 255 255 255 255\n"
            "   0   0   0   0   0   0   0   0\n");
}

TEST_F(KernelToolTest, CompareWithSetShowsThatSetsGridAlone) {
  const std::string file =
      WriteData("d.txt", {Test1Block(), Elements49And60Block(), Element8Block()});
  // Set 1 is off by 1 only, though set 2 is worse: the set asked for is the one shown.
  Result r = RunTool({"compare", "InverseDCT_GMV_Pas_8_a", file, "--set", "1"});
  EXPECT_EQ(r.code, 0);
  // Cuts off the summary alone. The search respects case, so "data sets" in the first line doesn't
  // end it early.
  EXPECT_EQ(r.out.substr(0, r.out.find("Data set")),
            "1 data sets, 1 differ, largest difference 1\n"
            "2 samples differ by 1, 0 samples differ by more than 1\n");
  EXPECT_NE(r.out.find("Data set 1 (kernel minus reference):\n"), std::string::npos) << r.out;
  // A set that does not differ shows its grid of zeros; the exit code follows the set.
  r = RunTool({"compare", "InverseDCT_GMV_Pas_8_a", file, "--set", "0"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("Data set 0 (kernel minus reference):\n   0   0   0   0   0   0   0   0\n"),
            std::string::npos)
      << r.out;
  // Also shows that --set may stand before the file. Set 2 is off by 255, hence exit code 1.
  EXPECT_EQ(RunTool({"compare", "InverseDCT_GMV_Pas_8_a", "--set", "2", file}).code, 1);
  // The first number past the end, as three sets are numbered 0 to 2.
  r = RunTool({"compare", "InverseDCT_GMV_Pas_8_a", file, "--set", "3"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "Data set 3 is out of range: " + file + " holds 3 data sets (0..2)\n");
}

TEST_F(KernelToolTest, CompareWithinToleranceExitsZero) {
  const std::string file = WriteData("d.txt", {Test1Block(), Elements49And60Block()});
  // The grid follows from the samples in RunGivesEachSchemesSamples: 139 - 140 = -1 at sample 3
  // and 117 - 116 = 1 at sample 60. A largest difference of 1 is still within tolerance.
  Result b = RunTool({"compare", "InverseDCT_KW_Pas_1_a", file});
  EXPECT_EQ(b.code, 0);
  EXPECT_EQ(b.out,
            "2 data sets, 1 differ, largest difference 1\n"
            "2 samples differ by 1, 0 samples differ by more than 1\n"
            "Data set 1 (kernel minus reference):\n"
            "   0   0   0  -1   0   0   0   0\n"
            "   0   0   0   0   0   0   0   0\n"
            "   0   0   0   0   0   0   0   0\n"
            "   0   0   0   0   0   0   0   0\n"
            "   0   0   0   0   0   0   0   0\n"
            "   0   0   0   0   0   0   0   0\n"
            "   0   0   0   0   0   0   0   0\n"
            "   0   0   0   0   1   0   0   0\n");
  // This kernel matches the reference on both blocks, so the summary comes with no grid.
  Result a = RunTool({"compare", "InverseDCT_PQ_Pas_2_a", file});
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.out,
            "2 data sets, 0 differ, largest difference 0\n"
            "0 samples differ by 1, 0 samples differ by more than 1\n");
}

// The test runner's kernel that crashes on the block with coefficient 14 at element 49.
TEST_F(KernelToolTest, ACrashingKernelIsReportedAndCompareGoesOn) {
  // Must come before the push: the tool fills the registry only when it is empty, so an entry
  // added first would keep the built-in kernels out.
  ASSERT_EQ(RunTool({"list"}).code, 0);  // fills the registry
  // A kernel of the test runner alone: it crashes on the marked block (the second).
  KernelToolRegistry().FunctionArray.push_back(
      {"InverseDCT_Hostile_Pas_20_marked", nullptr, {}, 0});
  const std::string file = WriteData("d.txt", {Test1Block(), Elements49And60Block(), Test1Block()});
  Result r = RunTool({"compare", "InverseDCT_Hostile_Pas_20_marked", file});
  Result one = RunTool({"run", "InverseDCT_Hostile_Pas_20_marked", file, "--set", "1"});
  // Taken out before the first check, so a failing assertion can't leave the entry behind for
  // later tests.
  KernelToolRegistry().FunctionArray.pop_back();
  EXPECT_EQ(r.code, 1);
  // Sets 0 and 2 ran and agree, which shows that compare went on after the crash. The failed set
  // is counted on its own line and not among those that differ, yet it makes the exit code 1.
  EXPECT_EQ(r.out,
            "3 data sets, 0 differ, largest difference 0\n"
            "0 samples differ by 1, 0 samples differ by more than 1\n"
            "1 data sets raised an error\n");
#ifdef _WIN32
  const std::string Crash = "crashed: access violation (0xC0000005) at ";
#else
  const std::string Crash = "killed by SIGSEGV at ";
#endif
  // rfind from position 0 succeeds only at the very start, so this tests a prefix. What follows
  // "at" changes from run to run and is left out.
  EXPECT_EQ(r.err.rfind("InverseDCT_Hostile_Pas_20_marked failed on data set 1: " + Crash, 0), 0u)
      << r.err;
  EXPECT_EQ(one.code, 1);
  EXPECT_EQ(one.out, "");
  EXPECT_NE(one.err.find("failed on data set 1"), std::string::npos);
}

// A runner that cannot load the kernel's file would do the same on every data set: the
// command stops at the first, with the reason, instead of one failure line per data set.
TEST_F(KernelToolTest, ARunnerThatCannotStartStopsTheCommandAtItsFirstDataSet) {
  ASSERT_EQ(RunTool({"list"}).code, 0);  // fills the registry
  // This file is never created, so the runner has nothing to load.
  const std::string missing = (dir_ / PluginName("gone")).string();
  KernelToolRegistry().FunctionArray.push_back({"InverseDCT_Gone_Pas_1_a", nullptr, missing, '0'});
  // Fifty sets, so that carrying on after the first would give far more than the one error line
  // allowed below.
  const std::string file = WriteData("d.txt", TTestDataArray(50, Test1Block()));
  const Result compare = RunTool({"compare", "InverseDCT_Gone_Pas_1_a", file});
  const Result one = RunTool({"run", "InverseDCT_Gone_Pas_1_a", file, "--set", "7"});
  KernelToolRegistry().FunctionArray.pop_back();
  // Compare stops at its first set, 0, while run names the set it was asked for, 7. The code is 2
  // and not the 1 of a crash, because the kernel never ran.
  for (const auto& [r, set] : {std::pair{compare, 0}, std::pair{one, 7}}) {
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string start =
        "InverseDCT_Gone_Pas_1_a cannot run on data set " + std::to_string(set) + ": ";
    EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST_F(KernelToolTest, RunInProcessCallsTheKernelHere) {
  const std::string file = WriteData("d.txt", {Test1Block()});
  // The sandboxed result is the yardstick: the call in this process must print the same text.
  const Result sandboxed = RunTool({"run", "InverseDCT_Ref_Pas_1_a", file, "--set", "0"});
  const Result here =
      RunTool({"run", "InverseDCT_Ref_Pas_1_a", file, "--set", "0", "--in-process"});
  EXPECT_EQ(here.code, 0) << here.err;
  EXPECT_EQ(here.out, sandboxed.out);
  EXPECT_NE(RunTool({"run", "--help"}).out.find("gives up the protection"), std::string::npos);
}

// A plug-in's kernel called here: its file opened by this process (dlopen, LoadLibraryExW) gives
// the samples its runner gives.
TEST_F(KernelToolTest, RunInProcessCallsAPluginsKernelHere) {
  const std::string file = WriteData("d.txt", {Test1Block(), Elements49And60Block()});
  // Set before the registry is emptied and filled again, since the plug-in has to be in the list
  // when run looks up the kernel.
  SetVariable("TRELVIK_KERNEL_PATH", TRELVIK_TEMPLATE_PLUGIN);
  KernelToolRegistry().FunctionArray.clear();  // listed again, with the plug-in
  const Result sandboxed = RunTool({"run", "InverseDCT_Template_Pas_1_a", file, "--set", "1"});
  const Result here =
      RunTool({"run", "InverseDCT_Template_Pas_1_a", file, "--set", "1", "--in-process"});
  // Put back before the first check, so the plug-in doesn't stay listed for later tests when one
  // fails.
  UnsetVariable("TRELVIK_KERNEL_PATH");
  KernelToolRegistry().FunctionArray.clear();
  ASSERT_EQ(sandboxed.code, 0) << sandboxed.err;
  EXPECT_EQ(here.code, 0) << here.err;
  EXPECT_EQ(here.out, sandboxed.out);
  // Two empty outputs would be equal as well; the eight rows show that samples were printed.
  EXPECT_EQ(std::count(here.out.begin(), here.out.end(), '\n'), 8) << here.out;
}

TEST_F(KernelToolTest, ErrorsExitWithCodeTwo) {
  const std::string good = WriteData("good.txt", {Test1Block(), Test1Block()});
  // Three coefficients where a block needs 64.
  const std::string bad = Write("bad.txt", "Coefficients: 1,2,3,\r\nQuantizations: 1,\r\n");
  const std::string missing = (dir_ / "none.txt").string();
  struct Case {
    std::vector<std::string> args;
    // Only the start is compared, so a case can leave out the rest of a long message, such as the
    // full list of kernels.
    std::string errStart;
  };
  // Two neighbouring cases part on the number: -1 reads as a number and is out of range, while x
  // isn't a number at all. Leaving out --set gives the usage text of run, and no arguments at all
  // gives that of the tool.
  const Case cases[] = {
      {{"run", "InverseDCT_XX_Pas_1_a", good, "--set", "0"},
       "Unknown kernel 'InverseDCT_XX_Pas_1_a'. Known kernels:\n  " + SortedBuiltInKernels()[0] +
           "\n"},
      {{"compare", "nope", good}, "Unknown kernel 'nope'. Known kernels:\n"},
      {{"run", "InverseDCT_Ref_Pas_1_a", good, "--set", "2"},
       "Data set 2 is out of range: " + good + " holds 2 data sets (0..1)\n"},
      {{"run", "InverseDCT_Ref_Pas_1_a", good, "--set", "-1"}, "Data set -1 is out of range"},
      {{"run", "InverseDCT_Ref_Pas_1_a", good, "--set", "x"},
       "'x' is not a valid data set number\n"},
      {{"run", "InverseDCT_Ref_Pas_1_a", bad, "--set", "0"}, "Not enough coefficients in file\n"},
      {{"compare", "InverseDCT_Ref_Pas_1_a", missing},
       "Cannot open file \"" + missing + "\". No such file or directory\n"},
      {{"run", "InverseDCT_Ref_Pas_1_a", good}, "Usage: trelvik-kernel run"},
      {{"frobnicate"}, "Unknown command 'frobnicate'."},
      {{}, "Usage: trelvik-kernel COMMAND"},
  };
  for (const auto& c : cases) {
    Result r = RunTool(c.args);
    EXPECT_EQ(r.code, 2) << c.errStart;
    EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << "got: " << r.err;
    // Nothing goes to standard output on an error, so a script that reads the samples never takes
    // a message for data.
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(KernelToolTest, AMissingPluginFileIsNamedWithItsErrorAndListExitsOne) {
  const std::string missing = (dir_ / PluginName("mykernel")).string();
  KernelToolRegistry().FunctionArray.clear();  // listed again, with the plug-in path below
  SetVariable("TRELVIK_KERNEL_PATH", missing);
  const Result listed = RunTool({"list"});
  // Emptied again so that compare has to look for the plug-in itself and names the reason in its
  // own error text.
  KernelToolRegistry().FunctionArray.clear();
  const Result unknown = RunTool({"compare", "InverseDCT_Mine_Pas_1_a", missing});
  UnsetVariable("TRELVIK_KERNEL_PATH");
  KernelToolRegistry().FunctionArray.clear();
  // A plug-in that can't be read doesn't hide the rest: the built-in kernels are still listed, and
  // only the exit code and the error text tell of it.
  EXPECT_EQ(listed.code, 1);
  EXPECT_EQ(listed.err, missing + ": cannot be read: No such file or directory\n");
  EXPECT_NE(listed.out.find("InverseDCT_Ref_Pas_1_a\n"), std::string::npos) << listed.out;
  // The kernel it would have held is unknown, and the reason is named before that.
  EXPECT_EQ(unknown.code, 2);
  EXPECT_EQ(unknown.err.rfind(missing + ": cannot be read", 0), 0u) << unknown.err;
  // Together with the check above this fixes the order: the cause comes first, then the unknown
  // kernel that results from it.
  EXPECT_NE(unknown.err.find("Unknown kernel 'InverseDCT_Mine_Pas_1_a'"), std::string::npos);
}

TEST_F(KernelToolTest, HelpForTheToolAndEachCommand) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--help"}, "Usage: trelvik-kernel COMMAND"},
      {{"list", "--help"}, "Usage: trelvik-kernel list"},
      {{"run", "--help"}, "Usage: trelvik-kernel run NAME FILE --set K"},
      {{"compare", "-h"}, "Usage: trelvik-kernel compare NAME FILE"},
  };
  for (const auto& [args, start] : cases) {
    Result r = RunTool(args);
    // Help that was asked for is a success and goes to standard output, unlike the usage text
    // after a wrong command line, which goes to the error stream with code 2.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind(start, 0), 0u) << r.out;
  }
}

}  // namespace
}  // namespace trelvik
