#pragma once
// The modules' start-up and finalisation, in the fixed order the registration rests on:
// reference kernel module, CPU identification, main window (nothing), GMV, PQ, KW.

#include <string>
#include <vector>

namespace trelvik {

struct TFunctionRegistry;
struct TProgramState;
struct TRunnerLimits;
class TSettingsFile;

// Registers every kernel in State.Registry through TMainForm::RegisterFunction and identifies
// the processor into State.CPU and State.ZorvexTarget. Called once, before the main window
// exists; a second call is a no-op until FinalizeModules.
void InitializeModules(TProgramState& State);
// The registration part alone, in module order (tools and tests fill a registry with it).
void RegisterKernelModules(TFunctionRegistry& Registry);
// CPU identification's part: fills State.CPU and State.ZorvexTarget, read-only afterwards.
void IdentifyProcessor(TProgramState& State);
// What the program's runner carries (catalog/KernelCatalog.h): the entry digits of the
// built-in kernels as the runner reports them, and the kernels of every plug-in found that
// loads there. The refused plug-ins, and a runner that cannot be started, are kept in
// State.StartupProblems ("<file>: <reason>"), which window creation reports. Called once by
// the program after InitializeModules.
void RegisterRunnerKernels(TProgramState& State);
// Whether kernels must, or plug-ins need not, run confined: --require-confinement or
// RequireConfinement=1, --allow-unconfined or AllowUnconfined=1 in the settings. Read before
// the plug-ins are listed, since listing one runs its constructors.
void ReadConfinementChoice(TRunnerLimits& Limits, const std::vector<std::string>& Arguments,
                           const TSettingsFile& Settings);

// Reverse order (the registry goes with the state that holds it). Runs at most once, also
// when the program ends through exit().
void FinalizeModules();

}  // namespace trelvik
