#include "app/KernelSession.h"

#include <algorithm>
#include <cstring>

#include "app/BatchMode.h"
#include "idct/ReferenceKernel.h"

namespace trelvik {
namespace {

// FNV-1a over the bytes of both arrays: a few milliseconds for the program's files, and a
// changed data set is never run against stale shared data or stale reference samples.
uint64_t HashOf(const TTestDataArray& A, const TTestDataArray& B) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const TTestDataArray& Sets) {
    h ^= Sets.size();
    h *= 1099511628211ull;
    const auto* p = reinterpret_cast<const unsigned char*>(Sets.data());
    const size_t n = Sets.size() * sizeof(TTestData);
    // Eight bytes at a time: the order of bytes within a word does not matter for this.
    for (size_t i = 0; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      h = (h ^ w) * 1099511628211ull;
    }
  };
  mix(A);
  mix(B);
  return h;
}

}  // namespace

std::string TKernelSession::RunnerPath() const {
  return FRunnerPath.empty() ? DefaultRunnerPath() : FRunnerPath;
}

bool TKernelSession::InRunner(const TFunctionEntry& Entry) const {
  if (!Entry.PluginFile.empty()) return true;
  return std::find(FRunnerKernels.begin(), FRunnerKernels.end(), Entry.FunctionName) !=
         FRunnerKernels.end();
}

const TRunnerData& TKernelSession::Data(const TTestDataArray& Validate,
                                        const TTestDataArray& Benchmark) {
  if (FHolds > 0 && FCheckedWhileHeld && FData != nullptr && FValidate == &Validate &&
      FBenchmark == &Benchmark)
    return *FData;
  FCheckedWhileHeld = FHolds > 0;
  const uint64_t hash = HashOf(Validate, Benchmark);
  const bool changed = FData == nullptr || hash != FDataHash || FValidate != &Validate ||
                       FBenchmark != &Benchmark || FData->Validate().data() != Validate.data() ||
                       FData->Benchmark().data() != Benchmark.data();
  if (changed) {
    // Prepared runners read the old data: they go first.
    FPrepared.clear();
    FData = std::make_unique<TRunnerData>(Validate, Benchmark);
    FDataHash = hash;
    FValidate = &Validate;
    FBenchmark = &Benchmark;
    FHaveValidateReference = FHaveBenchmarkReference = false;
  }
  return *FData;
}

const std::vector<TSampleArray>& TKernelSession::ValidateReference() {
  if (!FHaveValidateReference && FValidate != nullptr) {
    FValidateReference = ReferenceSamples(InverseDCT_Ref_Pas_1_a, *FValidate);
    FHaveValidateReference = true;
  }
  return FValidateReference;
}

const std::vector<TSampleArray>& TKernelSession::BenchmarkReference() {
  if (!FHaveBenchmarkReference && FBenchmark != nullptr) {
    FBenchmarkReference = ReferenceSamples(InverseDCT_Ref_Pas_1_a, *FBenchmark);
    FHaveBenchmarkReference = true;
  }
  return FBenchmarkReference;
}

namespace {

std::string PreparedKey(const TFunctionEntry& Entry, TCommandPriority Priority) {
  return Entry.FunctionName + '\n' + Entry.PluginFile + '\n' +
         std::to_string(static_cast<int>(Priority));
}

}  // namespace

std::unique_ptr<TKernelRunner> TKernelSession::Start(const TFunctionEntry& Entry,
                                                     TCommandPriority Priority) {
  const std::string key = PreparedKey(Entry, Priority);
  for (auto it = FPrepared.begin(); it != FPrepared.end(); ++it) {
    if (it->Key != key) continue;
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

void TKernelSession::Prepare(const TFunctionEntry& Entry, TCommandPriority Priority) {
  if (FData == nullptr || !InRunner(Entry)) return;
  const std::string key = PreparedKey(Entry, Priority);
  for (const TPrepared& p : FPrepared)
    if (p.Key == key) return;
  // Two ahead at most: the current kernel's and the next one's.
  if (FPrepared.size() >= 2) FPrepared.erase(FPrepared.begin());
  std::unique_ptr<TKernelRunner> runner = Start(Entry, Priority);
  FPrepared.push_back({key, std::move(runner)});
}

std::string TKernelSession::TakeNote(TKernelRunner& Runner) {
  if (FNoteTaken || Runner.Note().empty()) return {};
  FNoteTaken = true;
  return Runner.Note();
}

TKernelSession& KernelSession() {
  static TKernelSession session;
  return session;
}

}  // namespace trelvik
