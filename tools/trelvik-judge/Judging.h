#pragma once
// What a judge does with one submitted plug-in, outside any runner: lists its kernels in a
// confined runner (the dependency rule included), then for the published data and for the
// hidden data runs the seven validation tests, conformance and the interleaved timing against
// the reference, each kernel in runners of its own, and decides each kernel's verdict. What
// it keeps of the hidden data's findings names no block, data set or command.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "accuracy/ConformanceBlocks.h"
#include "results/JudgedRecord.h"
#include "validation/TestData.h"

namespace trelvik {

// A pair of data files (IDCTValidateData.txt and IDCTBenchmarkData.txt) in one folder.
struct TJudgeData {
  TTestDataArray Validate, Benchmark;
  std::vector<TDataFileInfo> Files;
};
// Raises the loader's exception for a missing or corrupt file.
TJudgeData LoadJudgeData(const std::string& Folder);

struct TJudgingSetup {
  std::string RunnerPath;
  const TJudgeData* Published = nullptr;
  const TJudgeData* Hidden = nullptr;
  uint32_t Repetitions = 10;
  size_t ConformanceBlocks = CONFORMANCEBLOCKS;
  std::string WorkFolder;  // the job's own folder: listing search, conformance block files
  bool RequireConfinement = true;
  // Called before each timing; returns when the machine is quiet enough to time on.
  std::function<void()> BeforeTiming;
};

// The record of Job for the plug-in at PluginPath (its bytes' SHA-256 given); Started,
// Finished, Judge and the machine state's load and wait are the caller's to fill.
TJudgedRecord JudgeSubmission(int64_t Job, const std::string& PluginPath, const std::string& Sha256,
                              const TJudgingSetup& Setup);

// The reason shown for a failure on the hidden data: what failed, never where.
std::string HiddenReason(const std::string& What);

}  // namespace trelvik
