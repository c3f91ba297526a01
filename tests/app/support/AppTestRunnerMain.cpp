// The app tests' runner: the program's runner with the built-in kernels and those of the app
// tests, and the scripted counter of ScriptedCounter.h when the test process wrote a script.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "registry/FunctionRegistry.h"
#include "runner/process/Runner.h"
#include "support/ScriptedCounter.h"
#include "support/TestKernels.h"

namespace trelvik {
namespace {

class TScriptedCounter final : public TTickCounter {
 public:
  int64_t Ticks = 0;
  bool Fails = false;

  bool QueryPerformanceCounter(int64_t& Count) override {
    int64_t Now = 0;
    if (Fails || QueryMonotonicCounter(Now) != 0) return false;
    // Reads come in pairs, the start and the end of one run.
    if (FReads++ % 2 == 0) {
      FStart = Now;
      Count = Now;
      return true;
    }
    while (Now < FStart + Ticks)
      if (QueryMonotonicCounter(Now) != 0) return false;
    // Never less than the run really took: the program fails a runner that claims less.
    Count = std::max(Now, FStart + Ticks);
    return true;
  }

 private:
  int64_t FReads = 0;
  int64_t FStart = 0;
};

}  // namespace
}  // namespace trelvik

int main(int argc, char** argv) {
  using namespace trelvik;
  std::vector<std::span<const TKernelExport>> Modules = BuiltInKernelModules();
  Modules.push_back(AppTestKernels());
  // Read (and closed) before the runner confines itself; its parent is the test process.
  std::string Word;
  {
    std::ifstream Script(ScriptedCounterPath(ScriptedCounterParent()));
    if (!(Script >> Word)) Word.clear();
  }
  if (Word.empty()) return runner::RunnerMain(argc, argv, Modules);
  TScriptedCounter Counter;
  if (Word == "fail")
    Counter.Fails = true;
  else
    Counter.Ticks = std::stoll(Word);
  return runner::RunnerMain(argc, argv, Modules, &Counter);
}
