#pragma once
// The two measurements of trelvik-measure over kernels in runner processes, as run records.

#include <functional>
#include <string>
#include <vector>

#include "MeasureTool.h"
#include "results/ResultsFile.h"
#include "runner/client/KernelRunner.h"

namespace trelvik {

// Told after each step: steps done and steps in all.
using TProgressStep = std::function<void(size_t Done, size_t Total)>;

// Runners a timing measurement keeps alive at once: each holds an exchange area and its
// process, so what it holds grows with this bound, never with the number of kernels.
inline constexpr size_t MaxTimingRunners = 8;

struct TMeasureSetup {
  const TRunnerData* Data = nullptr;
  std::string RunnerPath;
  TProgressStep Progress;
  size_t MaxRunners = MaxTimingRunners;
  // Run no kernel in a runner that cannot be confined (a judge's runs).
  bool RequireConfinement = false;
  // Told each runner's note about itself ("runs without its namespaces: ..."), if any.
  std::function<void(const std::string&)> Note = nullptr;
};

// Tells Setup's Note what Runner notes about itself, if anything.
void SayRunnerNote(TKernelRunner& Runner, const TMeasureSetup& Setup);

// The walls Runner lives behind, as its record keeps them.
inline TConfinementRecord ConfinementOf(TKernelRunner& Runner) {
  const TKernelRunner::TWalls& W = Runner.Walls();
  return {W.Namespaces, W.Landlock, W.Seccomp, W.JobObject};
}

// Each kernel's accuracy figures (BlocksPerRun blocks per range and sign, and the benchmark
// data sets); a kernel whose runner fails has Reason set and no figures.
std::vector<TKernelResult> MeasureAccuracyOf(const std::vector<TMeasureKernel>& Kernels,
                                             const TMeasureSetup& Setup, int BlocksPerRun);

// The repeated-timing statistics of the kernels that time at all (one trial job each, which
// also warms them); the others come back with Reason set. Summary is filled for the run.
std::vector<TKernelResult> MeasureTimingOf(const std::vector<TMeasureKernel>& Kernels,
                                           const TMeasureSetup& Setup, uint32_t Repetitions,
                                           TTimingSummary& Summary);

// Sets SpeedupVsReference on every timed result when the result named Reference (a built-in)
// was timed too.
void AddSpeedups(std::vector<TKernelResult>& Results, const std::string& Reference);

}  // namespace trelvik
