#include "app/Startup.h"

#include <algorithm>
#include <cstdlib>

#include "app/CommandLine.h"
#include "app/MainForm.h"
#include "app/ProgramState.h"
#include "catalog/KernelCatalog.h"
#include "sysinfo/CpuIdentification.h"

namespace trelvik {
namespace {

bool gInitialized = false;

void FinalizeAtExit() {
  FinalizeModules();
}

}  // namespace

void InitializeModules(TProgramState& State) {
  if (gInitialized) return;
  gInitialized = true;
  // The reference module comes first, then CPU identification and the main-window module
  // (which has nothing to initialise), then the candidate modules.
  const auto modules = BuiltInKernelModules();
  State.Registry.RegisterKernelModule(modules.front());
  IdentifyProcessor(State);
  for (size_t i = 1; i < modules.size(); ++i) State.Registry.RegisterKernelModule(modules[i]);
  // Batch mode ends the program through exit(); the modules still finalise then.
  std::atexit(FinalizeAtExit);
}

void RegisterKernelModules(TFunctionRegistry& Registry) {
  for (const auto& module : BuiltInKernelModules()) Registry.RegisterKernelModule(module);
}

void IdentifyProcessor(TProgramState& State) {
  GetCPUInfo(State.CPU);
  State.ZorvexTarget = GetZorvexTarget(State.CPU);
}

void ReadConfinementChoice(TRunnerLimits& Limits, const std::vector<std::string>& Arguments,
                           const TSettingsFile& Settings) {
  const auto given = [&Arguments](const char* Option) {
    return std::find(Arguments.begin(), Arguments.end(), Option) != Arguments.end();
  };
  Limits.RequireConfinement =
      given(REQUIRECONFINEMENTOPTION) ||
      Settings.ReadBool(INIFILENAME, SETTINGSSECTION, REQUIRECONFINEMENTKEY, false);
  Limits.AllowUnconfined =
      given(ALLOWUNCONFINEDOPTION) ||
      Settings.ReadBool(INIFILENAME, SETTINGSSECTION, ALLOWUNCONFINEDKEY, false);
}

void RegisterRunnerKernels(TProgramState& State) {
  TKernelSession& Session = State.Session;
  TCatalogSources sources = CatalogSourcesFromEnvironment();
  sources.RunnerPath = Session.RunnerPath();
  sources.Seconds = Session.Limits.ValidationSeconds;
  // Listing a plug-in runs its constructors: it is confined as running it is.
  sources.RequireConfinement = ConfinementRequired(Session.Limits, true);
  TKernelCatalog catalog = ListKernelCatalog(std::move(State.Registry.FunctionArray), sources);
  State.Registry.FunctionArray = std::move(catalog.Kernels);
  State.StartupProblems.insert(State.StartupProblems.end(), catalog.Problems.begin(),
                               catalog.Problems.end());
  Session.SetRunnerKernels(std::move(catalog.RunnerKernels));
}

void FinalizeModules() {
  if (!gInitialized) return;
  gInitialized = false;
  // KW, PQ, GMV and the CPU module hold nothing to release; the main-window module does. The
  // program's state (registry, data sets, current kernel) goes with its owner.
}

}  // namespace trelvik
