#pragma once
// The platform for tests: the real Linux platform in a temporary directory, with the dialogs,
// the exit and the clock text recorded or scripted by the test.

#include <optional>
#include <string>
#include <vector>

#include "app/LinuxPlatform.h"

namespace trelvik {

class TRecordingPlatform : public TLinuxPlatform {
 public:
  // Settings files resolve in ConfigDir; the program file is ProgramFile (it need not exist).
  TRecordingPlatform(std::vector<std::string> Arguments, std::string ConfigDir,
                     std::string ProgramFile);

  struct TBox {
    std::string Text;
    std::string Caption;
    unsigned Buttons;
  };
  struct TPrintJob {
    std::string Title;
    std::vector<std::string> Lines;
    std::string FontName;
    int FontSize;
    std::vector<int> TabStops;
  };

  std::vector<TBox> MessageBoxes;
  std::vector<std::string> ErrorBoxes;
  std::vector<TSaveDialogOptions> SaveDialogs;
  std::optional<std::string> SaveDialogAnswer;  // the path the "user" picks; none = cancel
  std::vector<TPrintJob> PrintJobs;
  std::optional<std::string> PrintError;  // raised as an Exception by Print when set
  int AboutBoxes = 0;
  std::vector<int> ExitCodes;
  int Repaints = 0;
  int WorkerRuns = 0;
  std::vector<TCommandPriority> PriorityRequests;
  // A priority the "system" refuses: SetCommandPriority raises as the real one would.
  std::optional<TCommandPriority> RefusedPriority;
  TDateTimeText FixedNow{"22/12/2026", "04:05:06"};

  int MessageBox(const std::string& Text, const std::string& Caption, unsigned Buttons) override;
  void ShowErrorBox(const std::string& Message) override;
  std::optional<std::string> SaveDialog(const TSaveDialogOptions& Options) override;
  void Print(const std::string& Title, const std::vector<std::string>& Lines,
             const std::string& FontName, int FontSize, const std::vector<int>& TabStops) override;
  void ShowAboutBox() override { ++AboutBoxes; }
  void Exit(int Code) override { ExitCodes.push_back(Code); }
  std::string ProgramFileName() override { return FProgramFile; }
  void RepaintWindow() override { ++Repaints; }
  void SetCommandPriority(TCommandPriority Priority) override;
  void RunOnWorker(const std::function<void()>& Fn) override;
  TDateTimeText Now() override { return FixedNow; }

 private:
  std::string FProgramFile;
};

}  // namespace trelvik
