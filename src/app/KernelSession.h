#pragma once
// How the commands reach kernels: every kernel the runner carries (the built-in ones and the
// plug-ins) is called in a fresh sandboxed runner process per kernel; the program's process
// calls only the reference. The session keeps what all runners of a program run share: the
// data sets sealed in one memfd, the reference's samples of both data sets, the time limits
// and the cancel flag.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Threads.h"
#include "registry/FunctionRegistry.h"
#include "runner/client/KernelRunner.h"
#include "validation/TestData.h"
#include "validation/Validation.h"

namespace trelvik {

class TKernelSession {
 public:
  // The runner executable; by default trelvik-runner beside the program.
  void SetRunnerPath(std::string Path) { FRunnerPath = std::move(Path); }
  std::string RunnerPath() const;

  // The names of the kernels the runner carries (the built-in ones it lists and the accepted
  // plug-ins): only those are run in a runner.
  void SetRunnerKernels(std::vector<std::string> Names) { FRunnerKernels = std::move(Names); }
  bool InRunner(const TFunctionEntry& Entry) const;
  // Kernels the runner does not carry (a test's fakes registered in this process) are called
  // in this process only when this is allowed; the program never allows it.
  void AllowInProcessKernels(bool Allow) { FAllowInProcess = Allow; }
  bool InProcessAllowed() const { return FAllowInProcess; }

  TRunnerLimits Limits;
  // Set to give up the running job (Esc, Close, SIGINT, SIGTERM); cleared when a command starts.
  std::atomic<bool> Cancel{false};

  // The shared state for the data sets as they are now: made again when their content changed.
  // Checking the content reads both arrays; while a THold is alive (a command over every
  // kernel), it is checked at the first call only.
  const TRunnerData& Data(const TTestDataArray& Validate, const TTestDataArray& Benchmark);
  class THold {
   public:
    explicit THold(TKernelSession& Session) : FSession(Session) { ++FSession.FHolds; }
    ~THold() {
      if (--FSession.FHolds == 0) FSession.FCheckedWhileHeld = false;
    }
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;

   private:
    TKernelSession& FSession;
  };
  const std::vector<TSampleArray>& ValidateReference();
  const std::vector<TSampleArray>& BenchmarkReference();

  // A runner for Entry at Priority, over the data of the last Data() call: the one Prepare
  // started for it, else a new one.
  std::unique_ptr<TKernelRunner> Start(const TFunctionEntry& Entry, TCommandPriority Priority);
  // Starts Entry's runner ahead of its turn, so that its start overlaps the work before it
  // (Validate All: the next kernel's while the current one is validated). Never before a
  // timing job: nothing may share the machine with a kernel being timed. Call it, and Start,
  // on a thread that outlives the runner: a runner ends with the thread that started it.
  void Prepare(const TFunctionEntry& Entry, TCommandPriority Priority);
  void DropPrepared() { FPrepared.clear(); }

  // The runner's note about itself (it runs without its filter), once per session; else empty.
  std::string TakeNote(TKernelRunner& Runner);

 private:
  std::string FRunnerPath;
  std::vector<std::string> FRunnerKernels;
  bool FAllowInProcess = false;
  uint64_t FDataHash = 0;
  int FHolds = 0;
  bool FCheckedWhileHeld = false;
  const TTestDataArray* FValidate = nullptr;
  const TTestDataArray* FBenchmark = nullptr;
  std::unique_ptr<TRunnerData> FData;
  std::vector<TSampleArray> FValidateReference;
  std::vector<TSampleArray> FBenchmarkReference;
  bool FHaveValidateReference = false;
  bool FHaveBenchmarkReference = false;
  bool FNoteTaken = false;
  struct TPrepared {
    std::string Key;  // name, plug-in file and priority
    std::unique_ptr<TKernelRunner> Runner;
  };
  std::vector<TPrepared> FPrepared;
};

// The program's one session.
TKernelSession& KernelSession();

}  // namespace trelvik
