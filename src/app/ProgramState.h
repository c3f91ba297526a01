#pragma once
// The program's state: made by start-up, handed to the window, released when the program
// ends. Start-up registers the kernels and identifies the processor; window creation loads the data
// sets into it and the selection list sets the current kernel; after that the commands only read
// it, except for the program-wide generator.

#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/DataSets.h"
#include "app/KernelSession.h"
#include "idct/IDCTTypes.h"
#include "registry/FunctionRegistry.h"
#include "sysinfo/MachineDescription.h"
#include "validation/Validation.h"

namespace trelvik {

// A data file as the loader read it: its data sets and the digest of its bytes.
struct TReadDataFile {
  TTestDataArray Data;
  TDataFileDigest Digest;
};

struct TProgramState {
  // The kernels: the built-in ones and what the runners listed, filled by start-up.
  TFunctionRegistry Registry;

  // The current kernel: null until the selection list first selects an entry (and null for a
  // plug-in's kernel, which only a runner calls).
  TIDCTFunction IDCTFunction = nullptr;
  // The registry index of the current kernel; -1 until the selection list selects an entry.
  int IDCTFunctionIndex = -1;

  // Loaded by window creation (benchmark file first, then validation file); each is replaced
  // as a whole only when its file loaded without error.
  TDataSets BenchmarkDataSet;
  TDataSets ValidateDataSet;

  // The data files a batch run began to read at its start, while the runners list the
  // kernels, by full path: window creation takes each from here (with the error its reading
  // raised) instead of reading the file itself.
  std::map<std::string, std::future<TReadDataFile>> DataFilesReadAhead;

  // The generator validation tests 4 and 5 and the test-data thinning draw from: state 0 at
  // start, never reseeded.
  TRandomGenerator ProgramRandom;

  // What start-up refused ("<file>: <reason>"): plug-ins, a runner that cannot start.
  std::vector<std::string> StartupProblems;

  // The runners that call the kernels.
  TKernelSession Session;

  // What CPU identification found at start-up (IdentifyProcessor): the caption and the output
  // file names name it, and the machine description carries it.
  TCPU CPU;
  TZorvexTarget ZorvexTarget = ztRTLReplacement;

  // This machine as the first run log or results record described it (the description
  // waits for the processor clock, so it is not made before a run needs it).
  std::optional<TMachineDescription> Machine;
  const TMachineDescription& DescribedMachine() {
    if (!Machine) Machine = DescribeMachine(CPU, ZorvexTarget);
    return *Machine;
  }

  // The current kernel's entry; nullptr when none is selected.
  const TFunctionEntry* CurrentFunctionEntry() const;
  // The current kernel's entry-address digit: the runner's, when it reported one.
  char CurrentAlignmentDigit() const;
};

}  // namespace trelvik
