#include "app/Startup.h"

#include <cstdlib>

#include "app/CurrentKernel.h"
#include "app/DataSets.h"
#include "app/KernelSession.h"
#include "app/MainForm.h"
#include "catalog/KernelCatalog.h"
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
  TCatalogSources sources = CatalogSourcesFromEnvironment();
  sources.RunnerPath = Session.RunnerPath();
  sources.Seconds = Session.Limits.ValidationSeconds;
  TKernelCatalog catalog = ListKernelCatalog(std::move(FunctionArray), sources);
  FunctionArray = std::move(catalog.Kernels);
  StartupProblems.insert(StartupProblems.end(), catalog.Problems.begin(), catalog.Problems.end());
  Session.SetRunnerKernels(std::move(catalog.RunnerKernels));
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
