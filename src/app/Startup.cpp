#include "app/Startup.h"

#include <cstdlib>

#include "app/CurrentKernel.h"
#include "app/DataSets.h"
#include "app/KernelSession.h"
#include "app/MainForm.h"
#include "base/FileSystem.h"
#include "runner/client/Plugins.h"
#include "sysinfo/CpuIdentification.h"
#include "validation/TestData.h"

namespace trelvik {
namespace {

bool gInitialized = false;

void FinalizeAtExit() {
  FinalizeModules();
}

}  // namespace

void InitializeModules() {
  if (gInitialized) return;
  gInitialized = true;
  RegisterKernelModules();
  // Batch mode ends the program through exit(); the modules still finalise then.
  std::atexit(FinalizeAtExit);
}

void RegisterKernelModules() {
  // The reference module comes first, then CPU identification and the main-window module
  // (which has nothing to initialise), then the candidate modules.
  const auto modules = BuiltInKernelModules();
  RegisterKernelModule(modules.front());
  CpuIdentificationInitialize();
  for (size_t i = 1; i < modules.size(); ++i) RegisterKernelModule(modules[i]);
}

std::vector<std::string> StartupProblems;

void RegisterRunnerKernels(TKernelSession& Session) {
  const std::string runner = Session.RunnerPath();
  const TPluginListing own = ListRunnerKernels(runner, Session.Limits.ValidationSeconds);
  if (!own.Rejected.empty()) {
    StartupProblems.push_back("The kernel runner " + runner + " " + own.Rejected);
    return;
  }
  std::vector<std::string> carried;
  std::vector<std::string> taken;
  for (TFunctionEntry& entry : FunctionArray) {
    taken.push_back(entry.FunctionName);
    for (const TPluginKernelInfo& k : own.Kernels) {
      if (k.Name != entry.FunctionName) continue;
      entry.Digit = k.Digit;
      carried.push_back(k.Name);
    }
  }
  const auto files =
      FindPluginFiles(PluginSearchFromEnvironment(ProgramDirectory(ProgramFileName())));
  for (const TPluginListing& listing :
       ListPlugins(runner, files, taken, Session.Limits.ValidationSeconds)) {
    if (!listing.Rejected.empty()) {
      StartupProblems.push_back(listing.File + ": " + listing.Rejected);
      continue;
    }
    for (const TPluginKernelInfo& k : listing.Kernels) {
      TFunctionEntry entry;
      entry.FunctionName = k.Name;
      entry.PluginFile = listing.File;
      entry.Digit = k.Digit;
      FunctionArray.push_back(entry);
      carried.push_back(k.Name);
    }
  }
  Session.SetRunnerKernels(std::move(carried));
}

void FinalizeModules() {
  if (!gInitialized) return;
  gInitialized = false;
  // KW, PQ, GMV and the CPU module hold nothing to release; the main-window module does.
  ValidateDataSet = TTestDataArray();
  BenchmarkDataSet = TTestDataArray();
  FunctionArray = std::vector<TFunctionEntry>();
  IDCTFunction = nullptr;
  IDCTFunctionIndex = -1;
}

}  // namespace trelvik
