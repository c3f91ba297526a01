// The runner of the tests: the built-in kernels and the hostile ones.
#include <vector>

#include "HostileKernels.h"
#include "registry/FunctionRegistry.h"
#include "runner/process/Runner.h"

int main(int argc, char** argv) {
  auto modules = trelvik::BuiltInKernelModules();
  modules.push_back(trelvik::test::HostileKernels());
  modules.push_back(trelvik::test::HostileTimingKernels());
  return trelvik::runner::RunnerMain(argc, argv, modules);
}
