#pragma once
// How the commands reach kernels, and the only way: every kernel (the built-in ones and the
// plug-ins) is called in a fresh sandboxed runner process per kernel; the program's process
// calls only the reference. The session keeps what all runners of a program run share: the
// data sets sealed in one memfd, the reference's samples of both data sets, the time limits
// and the cancel flag.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/DataSets.h"
#include "base/Threads.h"
#include "benchmark/TimingHarness.h"
#include "registry/FunctionRegistry.h"
#include "results/ResultsFile.h"
#include "runner/client/KernelRunner.h"
#include "validation/Validation.h"

namespace trelvik {

// One timing of one kernel as the program accepts it.
struct TKernelTiming {
  // Why the timing does not count (the runner's reason, a time the program did not see, other
  // samples while timed); empty when it counts.
  std::string Reason;
  std::array<int64_t, NOOFRERUNS> Ticks{};  // every run's counter ticks
  uint8_t Sample1 = 0;                      // sample 1 of the last call
  uint32_t CheckedCalls = 0;                // calls of each run checked against the reference
  std::string Note;                         // the runner's note about itself, at most once
  TConfinementRecord Confinement;           // the walls its runner lived behind
  std::optional<TTestData> FailingBlock;    // with a Reason: the timed call found wrong
};

// The walls a runner lives behind, as a record keeps them.
inline TConfinementRecord ConfinementOf(TKernelRunner& Runner) {
  const TKernelRunner::TWalls& W = Runner.Walls();
  return {W.Namespaces, W.Landlock, W.Seccomp, W.JobObject};
}

class TKernelSession {
 public:
  // The runner executable; by default trelvik-runner beside the program.
  void SetRunnerPath(std::string Path) { FRunnerPath = std::move(Path); }
  std::string RunnerPath() const;

  // The names of the kernels the runner carries (the built-in ones it lists and the accepted
  // plug-ins). Any other kernel is refused: nothing is called in the program's process.
  void SetRunnerKernels(std::vector<std::string> Names) { FRunnerKernels = std::move(Names); }
  bool Carries(const TFunctionEntry& Entry) const;

  TRunnerLimits Limits;
  // Set to give up the running job (Esc, Close, SIGINT, SIGTERM); cleared when a command starts.
  std::atomic<bool> Cancel{false};

  // The data sets the next runners get. The same sets as before keep the shared data, the
  // reference's samples and the runners started ahead; other sets replace them.
  void UseData(const TDataSets& Validate, const TDataSets& Benchmark);
  const std::vector<TSampleArray>& ValidateReference();
  const std::vector<TSampleArray>& BenchmarkReference();

  // The calls of Entry's kernel for the validation tests: a runner at Priority over the data of
  // the last UseData (the one Prepare started for it, else a new one). Raises when the runner
  // does not carry the kernel. Call it on a thread that outlives the runner: a runner ends with
  // the thread that started it.
  std::unique_ptr<TKernelRunner> Calls(const TFunctionEntry& Entry, TCommandPriority Priority);
  // One timing of Entry's kernel in a runner of its own at Priority, on the calling thread. The
  // ticks count only when they fit the job the program saw and the samples of the last timed
  // pass are the reference's. Raises as Calls does, and ERunnerCancelled.
  // Clock gives the ticks of each run (the program's performance counter).
  TKernelTiming Time(const TFunctionEntry& Entry, TCommandPriority Priority, TTickCounter& Clock);
  // Starts Entry's runner ahead of its turn, so that its start overlaps the work before it
  // (Validate All: the next kernel's while the current one is validated). Never before a
  // timing job: nothing may share the machine with a kernel being timed.
  void Prepare(const TFunctionEntry& Entry, TCommandPriority Priority);
  void DropPrepared() { FPrepared.clear(); }

  // The runner's note about itself (it runs without its filter), once per session; else empty.
  std::string TakeNote(TKernelRunner& Runner);

 private:
  std::unique_ptr<TKernelRunner> Start(const TFunctionEntry& Entry, TCommandPriority Priority);

  std::string FRunnerPath;
  std::vector<std::string> FRunnerKernels;
  TDataSets FValidate;
  TDataSets FBenchmark;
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

}  // namespace trelvik
