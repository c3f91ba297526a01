// trelvik-runner: the process in which the program's kernels are called.
#include "registry/FunctionRegistry.h"
#include "runner/process/Runner.h"

int main(int argc, char** argv) {
  const auto modules = trelvik::BuiltInKernelModules();
  return trelvik::runner::RunnerMain(argc, argv, modules);
}
