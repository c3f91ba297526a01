#include "app/Startup.h"

#include <cstdlib>

#include "app/DataSets.h"
#include "app/FunctionRegistry.h"
#include "app/MainUnit.h"
#include "sysinfo/ZorvexCPUID.h"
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
  ZorvexCPUIDInitialize();
  for (size_t i = 1; i < modules.size(); ++i) RegisterKernelModule(modules[i]);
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
