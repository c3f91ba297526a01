#include "app/Startup.h"
#include "app/DataSets.h"

#include <cstdlib>
#include <span>

#include "app/FunctionRegistry.h"
#include "app/MainUnit.h"
#include "idct/KernelModules.h"
#include "sysinfo/ZorvexCPUID.h"
#include "validation/TestData.h"

namespace trelvik {
namespace {

bool gInitialized = false;

void RegisterModule(std::span<const TKernelExport> Kernels) {
  for (const auto& kernel : Kernels) TMainForm::RegisterFunction(kernel.Name, kernel.Function);
}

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
  RegisterModule(IDCTREFUnitKernels());
  ZorvexCPUIDInitialize();
  // The main-window module has nothing to initialise.
  RegisterModule(IDCT_GMV_UnitKernels());
  RegisterModule(IDCT_PQ_UnitKernels());
  RegisterModule(IDCT_KW_UnitKernels());
}

void FinalizeModules() {
  if (!gInitialized) return;
  gInitialized = false;
  // KW, PQ, GMV and the CPU module hold nothing to release; the main-window module does.
  ValidateDataSet = TTestDataArray();
  BenchmarkDataSet = TTestDataArray();
  FunctionArray = std::vector<TFunctionEntry>();
  IDCTFunction = nullptr;
}

}  // namespace trelvik
