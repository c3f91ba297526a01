// trelvik-measure conformance as a kernel author runs it, the programs beside the runner and the
// data files: the example plug-ins pass; a kernel wrong only on blocks the data files never
// hold passes validation and both data files, fails here with its block, and the block file
// shows the failure again in trelvik-kernel compare.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "ResultsTestSupport.h"
#include "base/FileSystem.h"
#include "results/ResultsFile.h"
#include "validation/TestData.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

// Runs Command in Dir.
TRun ShellIn(const std::string& Command, const TTempDir& Dir) {
  return Shell("cd '" + Dir.Path().string() + "' && " + Command, Dir);
}

std::string Bin(const char* Program) {
  return std::string("'") + TRELVIK_BIN_DIR + "/" + Program + "'";
}

// A few thousand blocks: every kind meets every listed table once (8 x 196 blocks, each group
// of 8 followed by one under a drawn table) and then some.
constexpr const char* Blocks = "--blocks=3200";
constexpr const char* DeepNegative = "InverseDCT_DeepNegative_Pas_1_a";

// The command after "block N of KERNEL: " in a conformance run's output, empty without one.
std::string PrintedCommand(const std::string& Out, const std::string& Kernel) {
  const std::string Mark = " of " + Kernel + ": ";
  const size_t At = Out.find(Mark);
  if (At == std::string::npos) return {};
  const size_t From = At + Mark.size();
  return Out.substr(From, Out.find('\n', From) - From);
}

TEST(ConformanceToolTest, EveryExamplePluginPasses) {
  TTempDir Dir("conformance-examples");
  const TRun R =
      ShellIn("TRELVIK_KERNEL_PATH='" + std::string(TRELVIK_EXAMPLE_KERNELS) + "' " +
                  Bin("trelvik-measure") + " conformance --kernels='*_Template_*,*_Example_*' " +
                  Blocks + " --output=runs.jsonl",
              Dir);
  ASSERT_EQ(R.Exit, 0) << R.Out << R.Err;
  const std::vector<TRunResult> Runs = ReadResults(Dir.File("runs.jsonl"));
  ASSERT_EQ(Runs.size(), 1u);
  ASSERT_FALSE(Runs[0].Kernels.empty());
  for (const TKernelResult& K : Runs[0].Kernels) {
    ASSERT_TRUE(K.Conformance) << K.Name << ": " << K.Reason;
    EXPECT_TRUE(K.Conformance->Passed) << K.Name;
    EXPECT_EQ(K.Conformance->Blocks, 3200) << K.Name;
    EXPECT_EQ(K.Conformance->DifferingBlocks, 0) << K.Name;
    EXPECT_LE(K.Conformance->PeakDifference, 1) << K.Name;
    EXPECT_FALSE(K.Conformance->FirstFailing) << K.Name;
    EXPECT_NE(R.Out.find(K.Name), std::string::npos);
  }
  EXPECT_EQ(R.Out.find("FAILED"), std::string::npos) << R.Out;
  // Nothing failed, so no block file was written.
  for (const auto& E : fs::directory_iterator(Dir.Path()))
    EXPECT_EQ(E.path().string().find("conformance-block"), std::string::npos) << E.path();
}

TEST(ConformanceToolTest, AKernelWrongOnlyBeyondTheDataFilesFailsWithABlockCompareReproduces) {
  TTempDir Dir("conformance-deep");
  const std::string Path = "TRELVIK_KERNEL_PATH='" + std::string(TRELVIK_DEEP_NEGATIVE) + "' ";

  // Blind spots first: both data files and the seven tests take the kernel for correct.
  for (const char* File : {VALIDATEDATAFILENAME, BENCHMARKDATAFILENAME}) {
    const TRun Compare = ShellIn(Path + Bin("trelvik-kernel") + " compare " + DeepNegative + " " +
                                     TRELVIK_BIN_DIR + "/" + File,
                                 Dir);
    EXPECT_EQ(Compare.Exit, 0) << File << "\n" << Compare.Out << Compare.Err;
  }
#ifdef TRELVIK_PROGRAM
  const TRun Validate =
      ShellIn(Path + "'" + TRELVIK_PROGRAM + "' --kernels='*_DeepNegative_*' /V", Dir);
  EXPECT_EQ(Validate.Exit, 0) << Validate.Err;
  EXPECT_NE(Validate.Out.find(std::string(DeepNegative) + "\t0\tPassed"), std::string::npos)
      << Validate.Out;
#endif

  fs::create_directories(Dir.File("out"));
  const TRun R =
      ShellIn(Path + Bin("trelvik-measure") + " conformance --kernels='*_DeepNegative_*' " +
                  Blocks + " --output=out/runs.jsonl",
              Dir);
  // Measured, whatever the verdict.
  ASSERT_EQ(R.Exit, 0) << R.Out << R.Err;
  const std::vector<TRunResult> Runs = ReadResults(Dir.File("out/runs.jsonl"));
  ASSERT_EQ(Runs.size(), 1u);
  ASSERT_EQ(Runs[0].Kernels.size(), 1u);
  const TKernelResult& K = Runs[0].Kernels[0];
  ASSERT_TRUE(K.Conformance) << K.Reason;
  const TConformanceRecord& C = *K.Conformance;
  EXPECT_FALSE(C.Passed);
  EXPECT_GT(C.DifferingBlocks, 0);
  EXPECT_EQ(C.PeakDifference, 40);
  ASSERT_TRUE(C.FirstFailing);
  const TConformanceBlock& F = *C.FirstFailing;
  EXPECT_LT(*std::min_element(F.Coef.begin() + 1, F.Coef.end()), -700);
  for (size_t I = 0; I < 64; ++I) EXPECT_EQ(F.Got[I], std::min(F.Expected[I] + 40, 255)) << I;

  // The block beside the results file, a data file the tools read, and the command to run.
  const std::string BlockFile =
      Dir.File("out/" + std::string(DeepNegative) + ".conformance-block.txt");
  const TTestDataArray Sets = LoadTestDataFile(BlockFile);
  ASSERT_EQ(Sets.size(), 1u);
  EXPECT_TRUE(std::equal(F.Coef.begin(), F.Coef.end(), Sets[0].Coef));
  EXPECT_TRUE(std::equal(F.Quant.begin(), F.Quant.end(), Sets[0].Quant));
  EXPECT_NE(R.Out.find("FAILED"), std::string::npos) << R.Out;
  // The printed command, run as printed from another folder, with nothing else set.
  const std::string Shown = PrintedCommand(R.Out, DeepNegative);
  ASSERT_FALSE(Shown.empty()) << R.Out;
  const TRun Compare = ShellIn("cd / && " + Shown, Dir);
  EXPECT_EQ(Compare.Exit, 1) << Shown << "\n" << Compare.Out << Compare.Err;
  EXPECT_EQ(Compare.Out.substr(0, Compare.Out.find('\n')),
            "1 data sets, 1 differ, largest difference 40");
}

// The seed a run printed, from "seed N (...)".
std::string PrintedSeed(const std::string& Out) {
  const size_t At = Out.find("seed ");
  if (At == std::string::npos) return {};
  return Out.substr(At + 5, Out.find(' ', At + 5) - At - 5);
}

TEST(ConformanceToolTest, AKernelRightOnlyOnTheStandardTablesFailsOnADrawnOneAndTheSeedRepeatsIt) {
  TTempDir Dir("conformance-tables");
  const std::string Kernel = "InverseDCT_TableGated_Pas_1_a";
  const std::string Path = "TRELVIK_KERNEL_PATH='" + std::string(TRELVIK_TABLE_GATED) + "' ";
#ifdef TRELVIK_PROGRAM
  // The data files hold only standard tables: validation takes it for correct.
  const TRun Validate =
      ShellIn(Path + "'" + TRELVIK_PROGRAM + "' --strict --kernels='*_TableGated_*' /V", Dir);
  EXPECT_EQ(Validate.Exit, 0) << Validate.Err;
#endif
  const std::string Measure =
      Path + Bin("trelvik-measure") + " conformance --kernels='*_TableGated_*' " + Blocks;
  const TRun Strict = ShellIn(Measure + " --strict --output=a.jsonl", Dir);
  EXPECT_EQ(Strict.Exit, 3) << Strict.Out << Strict.Err;
  const std::string Seed = PrintedSeed(Strict.Out);
  ASSERT_FALSE(Seed.empty()) << Strict.Out;
  EXPECT_NE(Strict.Out.find("--seed=" + Seed), std::string::npos) << Strict.Out;
  const std::vector<TRunResult> First = ReadResults(Dir.File("a.jsonl"));
  ASSERT_EQ(First.size(), 1u);
  ASSERT_TRUE(First[0].Kernels.at(0).Conformance);
  const TConformanceRecord& C = *First[0].Kernels[0].Conformance;
  EXPECT_FALSE(C.Passed);
  EXPECT_EQ(C.PeakDifference, 40);
  EXPECT_EQ(C.Seed, std::stoll(Seed));
  ASSERT_TRUE(C.FirstFailing);
  // Failed on a table of whole steps that no standard table is, named in the table.
  for (int Q : C.FirstFailing->Quant) EXPECT_EQ(Q % 512, 0);
  EXPECT_TRUE(Strict.Out.find("drawn") != std::string::npos ||
              Strict.Out.find("nudged") != std::string::npos)
      << Strict.Out;
  const TRun Compare = ShellIn("cd / && " + PrintedCommand(Strict.Out, Kernel), Dir);
  EXPECT_EQ(Compare.Exit, 1) << Strict.Out << Compare.Out << Compare.Err;

  // The printed seed makes the same blocks again; without --strict the verdict leaves exit 0.
  const TRun Again = ShellIn(Measure + " --seed=" + Seed + " --output=b.jsonl", Dir);
  EXPECT_EQ(Again.Exit, 0) << Again.Out << Again.Err;
  const std::vector<TRunResult> Second = ReadResults(Dir.File("b.jsonl"));
  ASSERT_EQ(Second.size(), 1u);
  ASSERT_TRUE(Second[0].Kernels.at(0).Conformance);
  const TConformanceRecord& D = *Second[0].Kernels[0].Conformance;
  EXPECT_EQ(D.DifferingBlocks, C.DifferingBlocks);
  ASSERT_TRUE(D.FirstFailing);
  EXPECT_EQ(D.FirstFailing->Coef, C.FirstFailing->Coef);
  EXPECT_EQ(D.FirstFailing->Quant, C.FirstFailing->Quant);
}

TEST(ConformanceToolTest, StrictAndSeedAreConformanceOptionsAndABadSeedIsAUsageError) {
  TTempDir Dir("conformance-usage");
  for (const char* Arguments : {"accuracy --strict", "timing --seed=3", "conformance --seed=-1",
                                "conformance --seed=9223372036854775808"}) {
    const TRun R = ShellIn(Bin("trelvik-measure") + " " + Arguments, Dir);
    EXPECT_EQ(R.Exit, 2) << Arguments << "\n" << R.Err;
  }
}

#ifdef TRELVIK_CRASH_PLUGIN
TEST(ConformanceToolTest, AKernelThatCrashesIsNotMeasuredAndItsBlockIsKept) {
  TTempDir Dir("conformance-crash");
  const std::string Path = "TRELVIK_KERNEL_PATH='" + std::string(TRELVIK_CRASH_PLUGIN) + "' ";
  const TRun R =
      ShellIn(Path + Bin("trelvik-measure") + " conformance --kernels='*_PluginCrash_*' " + Blocks +
                  " --output=runs.jsonl",
              Dir);
  EXPECT_EQ(R.Exit, 1) << R.Out << R.Err;
  EXPECT_NE(R.Out.find("failed: block 0: killed by SIGSEGV"), std::string::npos) << R.Out;
  const std::vector<TRunResult> Runs = ReadResults(Dir.File("runs.jsonl"));
  ASSERT_EQ(Runs.size(), 1u);
  ASSERT_EQ(Runs[0].Kernels.size(), 1u);
  EXPECT_FALSE(Runs[0].Kernels[0].Conformance);
  EXPECT_EQ(Runs[0].Kernels[0].Reason.rfind("block 0: killed by SIGSEGV", 0), 0u)
      << Runs[0].Kernels[0].Reason;
  const TRun Compare = ShellIn(Path + Bin("trelvik-kernel") +
                                   " compare InverseDCT_PluginCrash_Pas_6_a "
                                   "InverseDCT_PluginCrash_Pas_6_a.conformance-block.txt",
                               Dir);
  EXPECT_EQ(Compare.Exit, 1);
  EXPECT_NE(Compare.Err.find("failed on data set 0: killed by SIGSEGV"), std::string::npos)
      << Compare.Err;
}
#endif

}  // namespace
}  // namespace trelvik
