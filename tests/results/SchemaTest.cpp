// Results files as the program writes them, checked against docs/results.schema.json by an
// independent validator (Python's jsonschema), and the data file's hash against sha256sum.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "ResultsTestSupport.h"
#include "base/FileSystem.h"
#include "results/MachineInfo.h"
#include "validation/TestData.h"

namespace trelvik {
namespace {

struct TValidation {
  // Stays -1 when the command could not be started or did not end by itself, so it cannot be
  // mistaken for the validator's own 0 or 1.
  int Exit = -1;
  std::string Output;
};

// Runs the validator script through the shell on the schema and the given files. The single quotes
// keep a path with spaces one argument.
TValidation Validate(const std::vector<std::string>& Files) {
  std::string Command = std::string(TRELVIK_PYTHON3) + " '" + TRELVIK_VALIDATE_SCRIPT + "' '" +
                        TRELVIK_RESULTS_SCHEMA + "'";
  for (const std::string& F : Files) Command += " '" + F + "'";
  // popen hands over standard output only; joining the error stream to it brings a Python
  // traceback into the failure message.
  Command += " 2>&1";
  TValidation V;
  FILE* Pipe = ::popen(Command.c_str(), "r");
  if (!Pipe) return V;
  char Buffer[512];
  while (std::fgets(Buffer, sizeof Buffer, Pipe)) V.Output += Buffer;
  // The output is read to its end before this, so the validator is not cut off while writing. The
  // status is in wait's form and has to be unpacked.
  const int Status = ::pclose(Pipe);
  V.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  return V;
}

// The import ends with 0 only if the module is found. A missing interpreter makes the shell return
// a nonzero code, so it counts as absent too.
bool ValidatorPresent() {
  const std::string Command = std::string(TRELVIK_PYTHON3) + " -c 'import jsonschema' 2>/dev/null";
  return std::system(Command.c_str()) == 0;
}

class SchemaTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test's body from running, so a machine without the validator reports
  // skipped tests, not failed ones.
  void SetUp() override {
    if (!ValidatorPresent())
      GTEST_SKIP() << "python3-jsonschema is not installed (" << TRELVIK_PYTHON3
                   << "): apt-get install python3-jsonschema";
  }
};

TEST_F(SchemaTest, WrittenFilesAreValidAndNameTheDataFileByItsSha256) {
  TTempDir Dir("schema");
  const std::string Path = Dir.File("IDCT_0.6.0_Benchmark_X.jsonl");
  const std::string Data = TRELVIK_BENCHMARK_DATA_FILE;
  // The data file is optional in a build, and the lines below need it both to count its sets and
  // to hash it.
  if (!std::filesystem::exists(Data))
    GTEST_SKIP() << "no data file " << Data << " (TRELVIK_DATA=OFF)";
  // A run labelled as the program labels it: this machine, this build, the real data file.
  TRunResult Run = SampleRun("unused", "benchmark");
  // From here the sample's invented labels give way to real ones, including the host name
  // "unused", so the schema is tried on what this machine really yields.
  Run.Time = CurrentTimeIso8601();
  Run.Program = DescribeProgram();
  Run.Machine = MachineRecord(DescribeMachine());
  Run.DataFiles = {DescribeDataFile(Data, static_cast<int64_t>(LoadTestDataFile(Data).size()))};
  AppendResults(Path, Run);
  // The second line is a validation run without timings or accuracy figures, so the schema is also
  // tried with those parts absent.
  Run.Kind = "validation";
  Run.Timing.reset();
  for (TKernelResult& K : Run.Kernels) {
    K.Accuracy.reset();
    K.Timing.reset();
  }
  // A failure's findings of both kinds: a data set's sample, and a changed input of a block
  // written out.
  Run.Kernels[0].Failure = TFailureRecord{
      3, "IDCTValidateData.txt", 12, {}, 2, 5, 130, 127, {}, "trelvik-kernel compare K f --set 12"};
  // Unlike kernel 0, this one names no data file or set but a file holding the block, so each
  // optional part is present once and absent once.
  Run.Kernels[1].Failure = TFailureRecord{
      4, {}, {}, "K.failing-block.txt", 0, 3, 7, 6, "coefficients", "trelvik-kernel compare K b"};
  AppendResults(Path, Run);

  const TValidation V = Validate({Path});
  EXPECT_EQ(V.Exit, 0) << V.Output;
  // The count shows that both lines were really examined, which an exit code of 0 alone would not.
  EXPECT_NE(V.Output.find("2 runs valid"), std::string::npos) << V.Output;

  const std::vector<TRunResult> Back = ReadResults(Path);
  ASSERT_EQ(Back.size(), 2u);
  ASSERT_EQ(Back[0].DataFiles.size(), 1u);
  // The expected digest comes from the system's tool, so an error in the program's own hashing
  // cannot hide on both sides.
  EXPECT_EQ(Back[0].DataFiles[0].Sha256, Sha256sum(Data));
  EXPECT_EQ(Back[0].DataFiles[0].Name, BENCHMARKDATAFILENAME);
  EXPECT_EQ(Back[0].DataFiles[0].Size, static_cast<int64_t>(std::filesystem::file_size(Data)));
  EXPECT_GT(Back[0].DataFiles[0].Sets, 0);
}

// Guards against a schema or script that accepts everything, which would make the other tests pass
// without meaning.
TEST_F(SchemaTest, TheValidatorRejectsWhatTheSchemaForbids) {
  TTempDir Dir("schema-bad");
  const std::string Good = ToJson(SampleRun("host-a", "validation"));
  struct TCase {
    const char* From;
    const char* To;
    // The place of the fault as the validator prints it, with list indexes from 0: kernels/2/digit
    // is the third kernel's digit.
    const char* Complaint;
  } Cases[] = {
      {"\"sha256\":\"aaaa", "\"sha256\":\"AAAA", "data_files/0/sha256"},
      {"\"digit\":\"A\"", "\"digit\":\"G\"", "kernels/2/digit"},
      {"\"plugin_file\":\"/opt/kernels/fast.so\"", "\"plugin_file\":null", "kernels/1/plugin_file"},
      {"\"time\":\"2024-05-01T12:34:56Z\"", "\"time\":\"yesterday\"", "time"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.From);
    std::string Line = Good;
    const size_t At = Line.find(C.From);
    // Stops here if the text is gone, since replace would throw at npos.
    ASSERT_NE(At, std::string::npos);
    Line.replace(At, std::string(C.From).size(), C.To);
    const std::string Path = Dir.File("bad.jsonl");
    std::ofstream(Path, std::ios::binary) << Good << "\n" << Line << "\n";
    const TValidation V = Validate({Path});
    // Python also ends with 1 on an uncaught exception, so the complaint itself is checked as
    // well.
    EXPECT_EQ(V.Exit, 1) << V.Output;
    EXPECT_NE(V.Output.find(Path + ":2: " + C.Complaint), std::string::npos) << V.Output;
  }
}

// The first run of machine-a.jsonl is of format 1, so the schema has to go on accepting that
// version beside the current one.
TEST_F(SchemaTest, TheReportFixturesAreValidRuns) {
  const TValidation V = Validate({std::string(TRELVIK_RESULTS_FIXTURES) + "/machine-a.jsonl",
                                  std::string(TRELVIK_RESULTS_FIXTURES) + "/machine-b.jsonl"});
  EXPECT_EQ(V.Exit, 0) << V.Output;
}

}  // namespace
}  // namespace trelvik
