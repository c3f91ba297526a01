// The runner of the tests: the built-in kernels and the hostile ones. Started under a name
// ending in ".walls-" and a list ("trelvik-test-runner.walls-namespaces+seccomp", "...walls-"
// for none), it raises only those walls.
#include <string>
#include <vector>

#include "HostileKernels.h"
#include "registry/FunctionRegistry.h"
#include "runner/process/Runner.h"

int main(int argc, char** argv) {
  auto modules = trelvik::BuiltInKernelModules();
  modules.push_back(trelvik::test::HostileKernels());
  modules.push_back(trelvik::test::HostileTimingKernels());
  trelvik::runner::TWallSet walls;
  const std::string name = argv[0];
  if (const size_t at = name.rfind(".walls-"); at != std::string::npos) {
    const std::string list = "+" + name.substr(at + 7) + "+";
    walls.Namespaces = list.find("+namespaces+") != std::string::npos;
    walls.Landlock = list.find("+landlock+") != std::string::npos;
    walls.Seccomp = list.find("+seccomp+") != std::string::npos;
  }
  return trelvik::runner::RunnerMain(argc, argv, modules, nullptr, walls);
}
