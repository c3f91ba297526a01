#pragma once
// The modules' start-up and finalisation, in the fixed order the registration rests on:
// reference kernel module, CPU identification, main window (nothing), GMV, PQ, KW.

#include <string>
#include <vector>

namespace trelvik {

struct TFunctionRegistry;
struct TProgramState;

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

// Reverse order (the registry goes with the state that holds it). Runs at most once, also
// when the program ends through exit().
void FinalizeModules();

}  // namespace trelvik
