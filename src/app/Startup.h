#pragma once
// The modules' start-up and finalisation, in the fixed order the registration rests on:
// reference kernel module, CPU identification, main window (nothing), GMV, PQ, KW.

namespace trelvik {

// Registers every kernel through TMainForm::RegisterFunction and identifies the processor.
// Called once, before the main window exists; a second call is a no-op.
void InitializeModules();
// The registration part alone, in module order (tests refill the registry with it).
void RegisterKernelModules();
// Reverse order: releases FunctionArray and both test-data sets. Runs at most once, also when
// the program ends through exit().
void FinalizeModules();

}  // namespace trelvik
