// trelvik-measure as a user runs it: the program file beside the runner and the data files,
// its report in a real headless Chromium, its accuracy command against the same figures
// computed in this process.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Measurements.h"
#include "ResultsTestSupport.h"
#include "accuracy/Accuracy.h"
#include "base/FileSystem.h"
#include "idct/ReferenceKernel.h"
#include "registry/FunctionRegistry.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

std::string Fmt(const char* Format, double Value) {
  char Text[64];
  std::snprintf(Text, sizeof Text, Format, Value);
  return Text;
}

std::string Tool() {
  return std::string("'") + TRELVIK_MEASURE_TOOL + "'";
}

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v chromium >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "chromium is not installed (apt-get install chromium): the report page "
                      "is not checked in a browser";
  }
  // Chromium headless on Page, with a fresh profile; --no-sandbox only as root, where
  // Chromium refuses to start without it.
  TRun Chromium(const std::string& Page, const std::string& Mode, const TTempDir& Dir) {
    const std::string Profile = Dir.File("profile-" + std::to_string(++FProfiles));
    fs::create_directories(Profile);
    std::string Command =
        "timeout 120 chromium --headless --disable-gpu --disable-quic --no-first-run "
        "--disable-background-networking --disable-component-update --disable-sync "
        "--user-data-dir='" +
        Profile + "' ";
    if (geteuid() == 0) Command += "--no-sandbox ";
    Command +=
        "--enable-logging=stderr --v=0 --window-size=1200,1600 " + Mode + " 'file://" + Page + "'";
    return Shell(Command, Dir);
  }
  int FProfiles = 0;
};

TEST_F(BrowserTest, TheReportOfTwoMachinesLoadsCleanAndShowsEveryKernelAndMachine) {
  TTempDir Dir("browser");
  const std::string Fixtures = TRELVIK_RESULTS_FIXTURES;
  const std::string Html = Dir.File("report.html"), Md = Dir.File("report.md");
  const TRun Report = Shell(Tool() + " report '" + Fixtures + "/machine-a.jsonl' '" + Fixtures +
                                "/machine-b.jsonl' --markdown='" + Md + "' --html='" + Html + "'",
                            Dir);
  ASSERT_EQ(Report.Exit, 0) << Report.Err;

  const TRun Dom = Chromium(Html, "--dump-dom", Dir);
  ASSERT_EQ(Dom.Exit, 0) << Dom.Err;
  EXPECT_EQ(ConsoleMessages(Dom.Err), std::vector<std::string>{});
  // The DOM as rendered: every kernel and machine of the input, the plug-in's markup as text
  // (serialised escaped), and no script element however the names read.
  for (const char* Text :
       {"InverseDCT_Ref_Pas_1_a", "InverseDCT_GMV_Pas_10_a", "InverseDCT_PQ_Pas_4_a",
        "InverseDCT_Evil&lt;script&gt;alert(1)&lt;/script&gt;_Pas_9_a", "alder", "zen4box",
        "12th Gen Intel(R) Core(TM) i7-12700", "AMD Ryzen 9 7950X 16-Core Processor"})
    EXPECT_NE(Dom.Out.find(Text), std::string::npos) << Text;
  EXPECT_EQ(Dom.Out.find("<script"), std::string::npos);
  EXPECT_NE(Dom.Out.find("<svg"), std::string::npos);

  // The screenshot is kept in the build tree for people to look at.
  const std::string Shot = std::string(TRELVIK_TEST_ARTIFACTS) + "/results-report.png";
  fs::create_directories(TRELVIK_TEST_ARTIFACTS);
  fs::remove(Shot);
  const TRun Screenshot = Chromium(Html, "--screenshot='" + Shot + "'", Dir);
  ASSERT_EQ(Screenshot.Exit, 0) << Screenshot.Err;
  EXPECT_EQ(ConsoleMessages(Screenshot.Err), std::vector<std::string>{});
  ASSERT_TRUE(fs::exists(Shot));
  EXPECT_EQ(ReadWholeFile(Shot).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST_F(BrowserTest, AConsoleMessageOfAPageIsSeen) {
  // The check above is only worth something if a page that errs is caught.
  TTempDir Dir("browser-control");
  const std::string Page = Dir.File("errs.html");
  std::ofstream(Page) << "<!DOCTYPE html><html><body><p>x</p><script>undefinedFunction();"
                         "</script></body></html>";
  const TRun Dom = Chromium(Page, "--dump-dom", Dir);
  ASSERT_EQ(Dom.Exit, 0) << Dom.Err;
  const std::vector<std::string> Messages = ConsoleMessages(Dom.Err);
  ASSERT_EQ(Messages.size(), 1u) << Dom.Err;
  EXPECT_NE(Messages[0].find("undefinedFunction is not defined"), std::string::npos);
}

TEST(MeasureToolCliTest, HelpUsageErrorsAndPatternsThatMatchNothing) {
  TTempDir Dir("cli");
  const TRun Help = Shell(Tool() + " --help", Dir);
  EXPECT_EQ(Help.Exit, 0);
  EXPECT_NE(Help.Out.find("Usage: trelvik-measure COMMAND"), std::string::npos);
  for (const char* Command : {"accuracy", "timing", "report"}) {
    const TRun Sub = Shell(Tool() + " " + Command + " --help", Dir);
    EXPECT_EQ(Sub.Exit, 0) << Command;
    EXPECT_NE(Sub.Out.find(std::string("Usage: trelvik-measure ") + Command), std::string::npos);
  }
  const struct {
    const char* Args;
    int Exit;
    const char* Message;
  } Cases[] = {
      {"", 2, "trelvik-measure: no command\n"},
      {"fly", 2, "trelvik-measure: unknown command fly\n"},
      {"report", 2, "trelvik-measure: report needs at least one results file\n"},
      {"timing --repetitions=0", 2,
       "trelvik-measure: --repetitions: \"0\" is not a count from 1 to 1000000\n"},
      {"accuracy --colour", 2, "trelvik-measure: unknown option --colour\n"},
      {"accuracy --kernels=Nothing*,Nor*", 1,
       "trelvik-measure: No kernel matches --kernels=Nothing*,Nor*\n"},
      {"report /nonexistent.jsonl", 1,
       "trelvik-measure: Cannot open file \"/nonexistent.jsonl\". No such file or directory\n"},
  };
  for (const auto& C : Cases) {
    const TRun R = Shell(Tool() + " " + C.Args, Dir);
    EXPECT_EQ(R.Exit, C.Exit) << C.Args;
    EXPECT_EQ(R.Err.substr(0, std::string(C.Message).size()), C.Message) << C.Args;
  }
}

TEST(MeasureToolCliTest, AnEmptyDataFileIsRefusedBeforeAnythingIsTimedOrRecorded) {
  TTempDir Dir("cli-empty-data");
  const fs::path Bin = fs::path(TRELVIK_MEASURE_TOOL).parent_path();
  for (const char* Program : {"trelvik-measure", "trelvik-runner"})
    fs::copy_file(Bin / Program, Dir.Path() / Program);
  std::ofstream(Dir.File("IDCTValidateData.txt")) << "";
  std::ofstream(Dir.File("IDCTBenchmarkData.txt")) << "";
  const std::string Output = Dir.File("t.jsonl");
  const TRun R = Shell("'" + Dir.File("trelvik-measure") +
                           "' timing --kernels=InverseDCT_Ref_Pas_1_a --repetitions=2 --output='" +
                           Output + "'",
                       Dir);
  EXPECT_EQ(R.Exit, 1) << R.Out;
  EXPECT_EQ(R.Err, "trelvik-measure: \"" + Dir.File("IDCTValidateData.txt") +
                       "\": the file holds no data sets\n");
  EXPECT_FALSE(fs::exists(Output));
}

TEST(MeasureToolCliTest, AccuracyInTheRunnerMatchesTheSameFiguresInThisProcess) {
  // The tool reads the data files beside it, which a build without them does not make.
  if (!std::filesystem::exists(TRELVIK_BENCHMARK_DATA_FILE))
    GTEST_SKIP() << "no data file " << TRELVIK_BENCHMARK_DATA_FILE << " (TRELVIK_DATA=OFF)";
  TTempDir Dir("cli-accuracy");
  const std::string Output = Dir.File("m.jsonl");
  constexpr int Blocks = 300;
  const TRun R = Shell("cd '" + Dir.Path().string() + "' && " + Tool() +
                           " accuracy --kernels=InverseDCT_Ref_Pas_1_a,Nothing* --blocks=" +
                           std::to_string(Blocks) + " --output='" + Output + "'",
                       Dir);
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_NE(R.Out.find("InverseDCT_Ref_Pas_1_a"), std::string::npos) << R.Out;
  // A pattern that matches nothing is named and the others run; no terminal: no progress bar.
  EXPECT_EQ(R.Err, "trelvik-measure: --kernels: \"Nothing*\" matches no kernel\n");
  const std::vector<TRunResult> Runs = ReadResults(Output);
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_EQ(Runs[0].Kind, "measurement");
  ASSERT_EQ(Runs[0].Kernels.size(), 1u);
  const TKernelResult& K = Runs[0].Kernels[0];
  ASSERT_TRUE(K.Accuracy.has_value()) << K.Reason;
  ASSERT_EQ(Runs[0].DataFiles.size(), 2u);
  EXPECT_EQ(Runs[0].DataFiles[1].Sha256, Sha256sum(TRELVIK_BENCHMARK_DATA_FILE));

  const TAccuracyResult Here =
      KernelAccuracy(MakeAccuracyInputs(Blocks), CallKernel(InverseDCT_Ref_Pas_1_a));
  ASSERT_EQ(K.Accuracy->Runs.size(), Here.Runs.size());
  for (size_t I = 0; I < Here.Runs.size(); ++I) {
    const TAccuracyFigures& F = Here.Runs[I].Figures;
    const TAccuracyFiguresRecord& G = K.Accuracy->Runs[I].Figures;
    EXPECT_EQ(G.Blocks, Blocks);
    EXPECT_EQ(G.PeakError, F.PeakError);
    EXPECT_DOUBLE_EQ(G.OverallMSE, F.OverallMSE);
    EXPECT_DOUBLE_EQ(G.WorstPositionMSE, F.WorstPositionMSE);
    EXPECT_DOUBLE_EQ(G.OverallMeanError, F.OverallMeanError);
    EXPECT_EQ(G.Within, F.Within());
  }
  EXPECT_EQ(K.Accuracy->AllZeroPassed, Here.AllZeroPassed);
  ASSERT_TRUE(K.Accuracy->Data.has_value());
  EXPECT_EQ(K.Accuracy->Data->Blocks, Runs[0].DataFiles[1].Sets);
}

// The reference's own row stands beside the chosen kernels, so that what "within" says of a
// kernel can be read against the yardstick, which is itself outside the limits; it stays out of
// the record.
TEST(MeasureToolCliTest, AccuracyShowsTheReferencesRowAndWhatWithinMeansForIt) {
  if (!std::filesystem::exists(TRELVIK_BENCHMARK_DATA_FILE))
    GTEST_SKIP() << "no data file " << TRELVIK_BENCHMARK_DATA_FILE << " (TRELVIK_DATA=OFF)";
  TTempDir Dir("cli-accuracy-reference");
  const std::string Output = Dir.File("m.jsonl");
  const TRun R =
      Shell("cd '" + Dir.Path().string() + "' && " + Tool() +
                " accuracy --kernels=InverseDCT_PQ_Pas_2_a --blocks=100 --output='" + Output + "'",
            Dir);
  ASSERT_EQ(R.Exit, 0) << R.Err;
  const size_t Row = R.Out.find("\nInverseDCT_Ref_Pas_1_a ");
  ASSERT_NE(Row, std::string::npos) << R.Out;
  const std::string RefRow = R.Out.substr(Row + 1, R.Out.find('\n', Row + 1) - Row - 1);
  EXPECT_NE(RefRow.find("      NO"), std::string::npos) << RefRow;
  EXPECT_NE(RefRow.find("(reference, shown for comparison)"), std::string::npos) << RefRow;
  EXPECT_NE(R.Out.find("note: the reference itself is outside those limits"), std::string::npos)
      << R.Out;
  const std::vector<TRunResult> Runs = ReadResults(Output);
  ASSERT_EQ(Runs.size(), 1u);
  ASSERT_EQ(Runs[0].Kernels.size(), 1u);
  EXPECT_EQ(Runs[0].Kernels[0].Name, "InverseDCT_PQ_Pas_2_a");
}

TEST(MeasureToolCliTest, TimingRecordsSayWhichChecksTheirRunsHad) {
  if (!std::filesystem::exists(TRELVIK_BENCHMARK_DATA_FILE))
    GTEST_SKIP() << "no data file " << TRELVIK_BENCHMARK_DATA_FILE << " (TRELVIK_DATA=OFF)";
  TTempDir Dir("cli-timing");
  const std::string Output = Dir.File("t.jsonl");
  const TRun R = Shell("cd '" + Dir.Path().string() + "' && " + Tool() +
                           " timing --kernels=InverseDCT_GMV_Pas_12_a --repetitions=1 --output='" +
                           Output + "'",
                       Dir);
  ASSERT_EQ(R.Exit, 0) << R.Err;
  // One run each gives no interval of the median and no tie with the yardstick, and says so.
  EXPECT_EQ(R.Out.find(" tie\n"), std::string::npos) << R.Out;
  EXPECT_EQ(R.Out.find("tie (yardstick)"), std::string::npos) << R.Out;
  EXPECT_NE(R.Out.find(" (yardstick)\n"), std::string::npos) << R.Out;
  EXPECT_EQ(std::count(R.Out.begin(), R.Out.end(), '['), 1) << R.Out;  // the header's alone
  EXPECT_NE(R.Out.find("note: 1 repetition(s): too few"), std::string::npos) << R.Out;
  const std::vector<TRunResult> Runs = ReadResults(Output);
  ASSERT_EQ(Runs.size(), 1u);
  ASSERT_EQ(Runs[0].Kernels.size(), 1u);
  const TKernelResult& K = Runs[0].Kernels[0];
  ASSERT_TRUE(K.TimingChecks.has_value()) << K.Reason;
  // The program's clock, inputs varied for each run, 1,375 calls of each checked.
  EXPECT_TRUE(K.TimingChecks->ProgramClock);
  EXPECT_TRUE(K.TimingChecks->VariedInputs);
  EXPECT_EQ(K.TimingChecks->CheckedCalls, 1375);
  // The walls its runner lived behind; the system shows the filter.
  ASSERT_TRUE(K.Confinement.has_value());
  EXPECT_TRUE(K.Confinement->Seccomp);
  // The reference was left out: it is timed all the same, marked as the yardstick in the table
  // and kept out of the record, and the chosen kernel's speed-up is its time over the kernel's.
  EXPECT_NE(R.Out.find("ns/block"), std::string::npos) << R.Out;
  std::istringstream Lines(R.Out);
  std::string Line, RefLine, KernelLine;
  while (std::getline(Lines, Line)) {
    if (Line.find("InverseDCT_Ref_Pas_1_a") != std::string::npos) RefLine = Line;
    if (Line.find("InverseDCT_GMV_Pas_12_a") != std::string::npos) KernelLine = Line;
  }
  // One repetition: the speed-up has no interval, and the two cannot be told apart.
  EXPECT_NE(RefLine.find("x1.00 "), std::string::npos) << R.Out;
  EXPECT_EQ(RefLine.find("x1.00 ["), std::string::npos) << R.Out;
  EXPECT_NE(RefLine.find("(yardstick)"), std::string::npos) << R.Out;
  EXPECT_EQ(KernelLine.find("(yardstick)"), std::string::npos) << R.Out;
  ASSERT_TRUE(K.SpeedupVsReference.has_value());
  ASSERT_TRUE(K.Timing.has_value());
  EXPECT_NE(KernelLine.find(Fmt("x%.2f ", *K.SpeedupVsReference)), std::string::npos) << R.Out;
  EXPECT_GT(*K.SpeedupVsReference, 0.0);
  // Ranked among the chosen kernels alone, as a report of the record ranks it: the yardstick,
  // faster or not, has no rank.
  EXPECT_EQ(K.Timing->Rank, 1);
  EXPECT_EQ(RefLine.rfind("- ", 0), 0u) << R.Out;
}

// The processes this one has started and not yet reaped.
int ChildProcesses() {
  int count = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process of the machine may end while it is read: its stat then reads as an error.
    std::string text;
    try {
      std::ifstream stat(e.path() / "stat");
      text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
      continue;
    }
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 1));
    std::string state;
    int parent = 0;
    fields >> state >> parent;
    count += parent == getpid() ? 1 : 0;
  }
  return count;
}

TEST(MeasureTimingTest, NoMoreRunnersLiveAtOnceThanTheBoundAndEveryKernelIsStillTimed) {
  if (!std::filesystem::exists(TRELVIK_BENCHMARK_DATA_FILE))
    GTEST_SKIP() << "no data file " << TRELVIK_BENCHMARK_DATA_FILE << " (TRELVIK_DATA=OFF)";
  const TTestDataArray All = LoadTestDataFile(TRELVIK_BENCHMARK_DATA_FILE);
  const TTestDataArray Sets(All.begin(), All.begin() + std::min<ptrdiff_t>(20, std::ssize(All)));
  TRunnerData Data(Sets, Sets);
  std::vector<TMeasureKernel> Kernels;
  for (const auto& Module : BuiltInKernelModules())
    for (const TKernelExport& K : Module)
      if (Kernels.size() < 3) Kernels.push_back({K.Name, ""});
  ASSERT_EQ(Kernels.size(), 3u);
  int Most = 0;
  TMeasureSetup Setup;
  Setup.Data = &Data;
  Setup.RunnerPath = ProgramDirectory(TRELVIK_MEASURE_TOOL) + "/trelvik-runner";
  Setup.Progress = [&Most](size_t, size_t) { Most = std::max(Most, ChildProcesses()); };
  Setup.MaxRunners = 2;
  // A runner without its namespaces, as where the system allows none: each says so.
  const std::filesystem::path Runner = std::filesystem::path(::testing::TempDir()) /
                                       ("walls." + std::to_string(getpid())) /
                                       "trelvik-test-runner.walls-landlock+seccomp";
  std::filesystem::create_directories(Runner.parent_path());
  std::filesystem::create_symlink(TRELVIK_TEST_RUNNER, Runner);
  Setup.RunnerPath = Runner.string();
  std::vector<std::string> Notes;
  Setup.Note = [&Notes](const std::string& Note) { Notes.push_back(Note); };
  TTimingSummary Summary;
  const std::vector<TKernelResult> Results = MeasureTimingOf(Kernels, Setup, 3, Summary);
  ASSERT_EQ(Results.size(), 3u);
  for (const TKernelResult& R : Results) EXPECT_TRUE(R.Timing.has_value()) << R.Name << R.Reason;
  EXPECT_GE(Most, 1);
  EXPECT_LE(Most, 2);
  EXPECT_EQ(ChildProcesses(), 0);
  ASSERT_FALSE(Notes.empty());
  EXPECT_EQ(Notes.front(), "runs without its namespaces: left out");
  for (const TKernelResult& R : Results) {
    ASSERT_TRUE(R.Confinement.has_value()) << R.Name;
    EXPECT_FALSE(R.Confinement->Namespaces) << R.Name;
  }
  std::filesystem::remove_all(Runner.parent_path());
}

TEST(MeasureToolCliTest, AKernelThatWritesItsSampleLogAfterItsJobIsStopped) {
  if (!std::filesystem::exists(TRELVIK_BENCHMARK_DATA_FILE))
    GTEST_SKIP() << "no data file " << TRELVIK_BENCHMARK_DATA_FILE << " (TRELVIK_DATA=OFF)";
  // Its runner, taken over, writes the whole log again while it waits for its next job: the
  // log has no pages then, so the write kills it instead of holding the memory.
  TTempDir Dir("cli-retouch");
  const TRun R =
      Shell("cd '" + Dir.Path().string() + "' && TRELVIK_KERNEL_PATH='" + TRELVIK_RETOUCH_PLUGIN +
                "' " + Tool() +
                " timing --kernels=InverseDCT_Retouch_Pas_37_a,InverseDCT_Retouch_Pas_37_b"
                " --repetitions=1 --output='" +
                Dir.File("t.jsonl") + "'",
            Dir);
  EXPECT_EQ(R.Exit, 1) << R.Out;
  EXPECT_NE(R.Err.find("InverseDCT_Retouch_Pas_37_a: killed by SIGBUS"), std::string::npos)
      << R.Err;
}

TEST(MeasureToolCliTest, TheRecordsSpeedupIsTheReferencesMedianOverTheKernels) {
  TTimingRecord Kernel, Ref;
  Kernel.NsPerBlock = {10, 11, 9}, Kernel.MedianNs = 10;
  Ref.NsPerBlock = {30, 31, 29}, Ref.MedianNs = 30;
  std::vector<TKernelResult> Results(3);
  Results[0].Name = "InverseDCT_Ref_Pas_1_a", Results[0].Timing = Ref;
  Results[1].Name = "Fast", Results[1].Timing = Kernel;
  Results[2].Name = "Failed";
  AddSpeedups(Results, "InverseDCT_Ref_Pas_1_a");
  EXPECT_DOUBLE_EQ(Results[0].SpeedupVsReference.value_or(0), 1.0);
  EXPECT_DOUBLE_EQ(Results[1].SpeedupVsReference.value_or(0), 3.0);
  EXPECT_FALSE(Results[2].SpeedupVsReference.has_value());
  // A plug-in that happens to share the reference's name is no yardstick.
  std::vector<TKernelResult> NoRef(Results.begin(), Results.begin() + 2);
  NoRef[0].PluginFile = "lib.so";
  NoRef[1].SpeedupVsReference.reset();
  AddSpeedups(NoRef, "InverseDCT_Ref_Pas_1_a");
  EXPECT_FALSE(NoRef[1].SpeedupVsReference.has_value());
}

}  // namespace
}  // namespace trelvik
