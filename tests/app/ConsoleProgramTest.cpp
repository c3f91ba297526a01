// The batch run without a window, as the program's main calls it: start-up, window creation on
// the data files read ahead, the one command and its exit, over services that record the exit.

#include "app/ConsoleProgram.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "app/BatchMode.h"
#include "base/Sha256.h"
#include "support/AppFixture.h"

namespace trelvik {
namespace {

// Runs the console program inside the test process, with a services object that records exit codes
// instead of ending the process. BinDir holds the data files the program reads, and Dir is where
// its logs and results are looked for. Run gathers the return value, the exits and both output
// streams, and the tests compare these with the files left behind.
class ConsoleProgramTest : public TAppFixture {
 protected:
  struct TRun {
    // Kept apart from ExitCodes because a run that cannot start returns its code without calling
    // Exit, whereas a run that got going ends through Exit.
    int Returned = -1;
    std::vector<int> ExitCodes;
    std::string Out;
    std::string Err;
  };
  TRun Run(std::vector<std::string> Arguments) {
    TTestOSServices OS(std::move(Arguments), (BinDir / "trelvik").string());
    TRun R;
    // Both captures must be ended before the function returns, as GoogleTest allows only one
    // capture of a stream at a time.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    R.Returned = RunConsoleProgram(OS, *State);
    R.Out = testing::internal::GetCapturedStdout();
    R.Err = testing::internal::GetCapturedStderr();
    R.ExitCodes = OS.ExitCodes;
    return R;
  }
  // The kind must stand between underscores in the file name, so "Validation" is found only as
  // "_Validation_".
  bool LogWritten(const char* Kind) const {
    for (const auto& Entry : std::filesystem::directory_iterator(Dir))
      if (Entry.path().filename().string().find(std::string("_") + Kind + "_") != std::string::npos)
        return true;
    return false;
  }
};

TEST_F(ConsoleProgramTest, AValidationRunsOnTheDataReadAheadAndEndsThroughTheServicesExit) {
  WriteDefaultDataFiles();
  const TRun R = Run({"/V", "--kernels=InverseDCT_Ref_Pas_1_a"});
  // Comparing the whole vector also rules out a second exit.
  EXPECT_EQ(R.ExitCodes, std::vector<int>{EXITDONE}) << R.Err;
  EXPECT_NE(R.Out.find("Running \"trelvik\" validation"), std::string::npos) << R.Out;
  EXPECT_NE(R.Out.find("InverseDCT_Ref_Pas_1_a\t"), std::string::npos) << R.Out;
  EXPECT_NE(R.Out.find("\tPassed\n"), std::string::npos) << R.Out;
  EXPECT_TRUE(LogWritten("Validation"));
  EXPECT_FALSE(LogWritten("Benchmark"));
  // The results record names each data file by the digest of the bytes read ahead.
  std::string Results;
  // Results stays empty if no record was written, and the digest checks below then fail.
  for (const auto& Entry : std::filesystem::directory_iterator(Dir))
    if (Entry.path().extension() == ".jsonl") Results = ReadFile(Entry.path());
  for (const char* Name : {VALIDATEDATAFILENAME, BENCHMARKDATAFILENAME})
    EXPECT_NE(Results.find(Sha256Hex(ReadFile(BinDir / Name))), std::string::npos)
        << Name << ": " << Results;
}

TEST_F(ConsoleProgramTest, ARunThatCannotStartReturnsItsCodeAndRunsNothing) {
  struct TCase {
    // Not only a label: the loop compares this text to decide whether to break the benchmark file,
    // so the two must be changed together.
    const char* What;
    std::vector<std::string> Arguments;
    bool DataFiles;
    int Code;
    const char* Said;
  };
  const std::vector<TCase> Cases = {
      {"an unknown switch under --strict",
       {"/V", "--strict", "/X"},
       true,
       EXITBADARGUMENT,
       "nothing run"},
      {"no data files", {"/V"}, false, EXITFAILED, "No test data: "},
      {"a broken data file", {"/B"}, true, EXITFAILED, "IDCTBenchmarkData.txt"},
  };
  for (const TCase& C : Cases) {
    // Each case starts from an empty directory; otherwise the data files written for the first
    // case would still be there for "no data files".
    std::filesystem::remove_all(BinDir);
    std::filesystem::create_directories(BinDir);
    if (C.DataFiles) WriteDefaultDataFiles();
    // Replaces just one of the two good files, so the error must name the benchmark file.
    if (std::string(C.What) == "a broken data file")
      WriteFile(BinDir / BENCHMARKDATAFILENAME, "Coefficients: x,\r\nQuantizations: 1,\r\n");
    const TRun R = Run(C.Arguments);
    EXPECT_EQ(R.Returned, C.Code) << C.What << ": " << R.Err;
    EXPECT_TRUE(R.ExitCodes.empty()) << C.What;
    EXPECT_NE(R.Err.find(C.Said), std::string::npos) << C.What << ": " << R.Err;
    EXPECT_TRUE(R.Out.empty()) << C.What << ": " << R.Out;
    EXPECT_FALSE(LogWritten("Validation") || LogWritten("Benchmark")) << C.What;
  }
}

TEST_F(ConsoleProgramTest, ASignalEndsTheRunOnlyOnceNoDataFileIsStillBeingRead) {
  // Window creation stops at the broken benchmark file while the validation file may still be
  // read; the signal then ends the run at once, and exit() would not wait for that reading.
  WriteDefaultDataFiles();
  WriteDataFile(VALIDATEDATAFILENAME, 4000);
  WriteFile(BinDir / BENCHMARKDATAFILENAME, "Coefficients: x,\r\nQuantizations: 1,\r\n");
  // Looks at the read-ahead list at the moment of exit; a check after the run could find it
  // emptied in the meantime.
  struct TWatchingOS : TTestOSServices {
    using TTestOSServices::TTestOSServices;
    // Must be set before the run, because Exit dereferences it.
    TProgramState* Program = nullptr;
    std::vector<size_t> ReadingAtExit;
    void Exit(int Code) override {
      ReadingAtExit.push_back(Program->DataFilesReadAhead.size());
      TTestOSServices::Exit(Code);
    }
  } OS({"/V"}, (BinDir / "trelvik").string());
  OS.Program = State.get();
  // Requested before the run starts, so the outcome does not depend on when a signal arrives.
  RequestCancel(SIGTERM);
  testing::internal::CaptureStderr();
  const int Returned = RunConsoleProgram(OS, *State);
  testing::internal::GetCapturedStderr();
  // Withdraws the request, which is not tied to this test's state and would otherwise reach later
  // tests in the process.
  RequestCancel(0);
  EXPECT_EQ(OS.ExitCodes, std::vector<int>{SignalExitCode(SIGTERM)});
  EXPECT_EQ(OS.ReadingAtExit, std::vector<size_t>{0});
  // The recorded exit comes back to its caller, as a real one would not, so the function still
  // goes on to return a code.
  EXPECT_EQ(Returned, EXITFAILED);
}

}  // namespace
}  // namespace trelvik
