#pragma once
// What the operating-system services do alike on every system, over the operating-system layer
// in base/: the command priority and its worker, files, the end of the process, the program
// file and its arguments. Each system's services add the counter and the clock text.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/OSServices.h"

namespace trelvik {

class TSystemOSServices : public TOSServices {
 public:
  // Arguments are the command-line arguments after the program name.
  explicit TSystemOSServices(std::vector<std::string> Arguments = {});

  // The change is tried on a probe thread, so a refusal is raised here, before any work.
  void SetCommandPriority(TCommandPriority Priority) override;
  TCommandPriority CommandPriority() const override { return FPriority; }
  void RunOnWorker(const std::function<void()>& Fn, const std::function<void()>& Waiting) override;

  bool FileExists(const std::string& Path) override;
  bool RemoveFile(const std::string& Path) override;

  // Calls the exit handler, flushes the output streams and ends the process.
  void Exit(int Code) override;
  // Called by Exit before the program ends (the screenshot of a batch run).
  void SetExitHandler(std::function<void(int)> Handler) { FBeforeExit = std::move(Handler); }
  std::string ProgramFileName() override;
  std::vector<std::string> Arguments() override { return FArguments; }

 private:
  TCommandPriority FPriority = TCommandPriority::Normal;
  std::vector<std::string> FArguments;
  std::function<void(int)> FBeforeExit;
};

}  // namespace trelvik
