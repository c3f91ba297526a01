/*
 * Hands out kernel runners and keeps what they share: one TRunnerData over both data sets, and
 * reference samples computed on first request. Start gives out a runner prepared earlier under the
 * same key, or builds a new one. Calls passes that runner on, while Time runs it and copies the
 * outcome into a TKernelTiming. Changing the data through UseData drops the prepared runners and
 * makes the reference samples due again.
 */
#include "app/KernelSession.h"

#include <algorithm>

#include "app/BatchMode.h"
#include "base/Exceptions.h"
#include "idct/ReferenceKernel.h"

namespace trelvik {

std::string TKernelSession::RunnerPath() const {
  return FRunnerPath.empty() ? DefaultRunnerPath() : FRunnerPath;
}

bool TKernelSession::Carries(const TFunctionEntry& Entry) const {
  // A plug-in's entry is accepted without a look at FRunnerKernels; only other kernels must be
  // listed there by name.
  if (!Entry.PluginFile.empty()) return true;
  return std::find(FRunnerKernels.begin(), FRunnerKernels.end(), Entry.FunctionName) !=
         FRunnerKernels.end();
}

void TKernelSession::UseData(const TDataSets& Validate, const TDataSets& Benchmark) {
  // The null test matters on first use: default sets share one empty array, so they would already
  // compare as the same and FData would never be built.
  if (FData != nullptr && FValidate.SameAs(Validate) && FBenchmark.SameAs(Benchmark)) return;
  // Prepared runners read the old data: they go first.
  FPrepared.clear();
  FValidate = Validate;
  FBenchmark = Benchmark;
  FData = std::make_unique<TRunnerData>(*FValidate, *FBenchmark);
  // Only the flags are reset. The next request overwrites the sample vectors, so a reference
  // obtained before the change then shows the new samples.
  FHaveValidateReference = FHaveBenchmarkReference = false;
}

const std::vector<TSampleArray>& TKernelSession::ValidateReference() {
  if (!FHaveValidateReference) {
    FValidateReference = ReferenceSamples(InverseDCT_Ref_Pas_1_a, *FValidate);
    FHaveValidateReference = true;
  }
  return FValidateReference;
}

const std::vector<TSampleArray>& TKernelSession::BenchmarkReference() {
  if (!FHaveBenchmarkReference) {
    FBenchmarkReference = ReferenceSamples(InverseDCT_Ref_Pas_1_a, *FBenchmark);
    FHaveBenchmarkReference = true;
  }
  return FBenchmarkReference;
}

namespace {

std::string PreparedKey(const TFunctionEntry& Entry, TCommandPriority Priority) {
  // The line breaks keep the parts apart: without them, name "ab" with file "c" would give the
  // same key as "a" with "bc".
  return Entry.FunctionName + '\n' + Entry.PluginFile + '\n' +
         std::to_string(static_cast<int>(Priority));
}

}  // namespace

std::unique_ptr<TKernelRunner> TKernelSession::Start(const TFunctionEntry& Entry,
                                                     TCommandPriority Priority) {
  if (!Carries(Entry)) throw Exception(Entry.FunctionName + " is not carried by the kernel runner");
  if (FData == nullptr) UseData(FValidate, FBenchmark);
  const std::string key = PreparedKey(Entry, Priority);
  for (auto it = FPrepared.begin(); it != FPrepared.end(); ++it) {
    if (it->Key != key) continue;
    // The runner is moved out before its entry is erased, so it survives the erase and is handed
    // out only once.
    std::unique_ptr<TKernelRunner> runner = std::move(it->Runner);
    FPrepared.erase(it);
    return runner;
  }
  TRunnerOptions options;
  options.RunnerPath = RunnerPath();
  options.KernelName = Entry.FunctionName;
  options.PluginFile = Entry.PluginFile;
  options.Priority = Priority;
  options.Limits = Limits;
  // The window's Esc and Close, and a signal that ends a batch run.
  options.Cancelled = [this] { return Cancel.load() || CancelRequested() != 0; };
  return std::make_unique<TKernelRunner>(*FData, options);
}

std::unique_ptr<TKernelRunner> TKernelSession::Calls(const TFunctionEntry& Entry,
                                                     TCommandPriority Priority) {
  return Start(Entry, Priority);
}

TKernelTiming TKernelSession::Time(const TFunctionEntry& Entry, TCommandPriority Priority,
                                   TTickCounter& Clock) {
  if (FData == nullptr) UseData(FValidate, FBenchmark);
  // The runner's Time believes nothing the runner says: it times every run with the program's
  // clock and checks calls it chooses after each run against the reference.
  const std::unique_ptr<TKernelRunner> Runner = Start(Entry, Priority);
  const TTimingOutcome Outcome = Runner->Time(&Clock);
  TKernelTiming Timing;
  Timing.Note = TakeNote(*Runner);
  Timing.Confinement = ConfinementOf(*Runner);
  // A failed timing leaves the ticks at zero but still carries the note and the confinement, which
  // were filled in above.
  if (!Outcome.Ok) {
    Timing.Reason = Outcome.Reason;
    Timing.FailingBlock = Outcome.FailingBlock;
    return Timing;
  }
  for (size_t I = 0; I < Timing.Ticks.size(); ++I) Timing.Ticks[I] = Outcome.Ticks[I];
  Timing.Sample1 = Outcome.Sample1;
  Timing.CheckedCalls = Outcome.CheckedCalls;
  return Timing;
}

void TKernelSession::Prepare(const TFunctionEntry& Entry, TCommandPriority Priority) {
  // Without data or a carried kernel this does nothing, where Start would build empty data or
  // raise.
  if (FData == nullptr || !Carries(Entry)) return;
  const std::string key = PreparedKey(Entry, Priority);
  for (const TPrepared& p : FPrepared)
    if (p.Key == key) return;
  // Two ahead at most: the current kernel's and the next one's.
  if (FPrepared.size() >= 2) FPrepared.erase(FPrepared.begin());
  // No entry has this key at this point, so Start builds a new runner instead of taking a waiting
  // one.
  std::unique_ptr<TKernelRunner> runner = Start(Entry, Priority);
  FPrepared.push_back({key, std::move(runner)});
}

std::string TKernelSession::TakeNote(TKernelRunner& Runner) {
  // An empty note does not use up the single turn, so a later runner can still report one.
  if (FNoteTaken || Runner.Note().empty()) return {};
  FNoteTaken = true;
  return Runner.Note();
}

}  // namespace trelvik
