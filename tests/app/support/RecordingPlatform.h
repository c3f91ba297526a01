#pragma once
// The platform for tests: the system's real services in a temporary directory, with the dialogs,
// the exit, the priority and the clock text recorded or scripted by the test, and a headless
// window that counts repaints. The parts are bases, so a test reads what was recorded (and
// overrides a part's operation) on the one platform object.

#include <optional>
#include <string>
#include <vector>

#include "app/HeadlessWindow.h"
#include "app/Platform.h"
#ifdef _WIN32
#include "app/WindowsOSServices.h"
#else
#include "app/LinuxOSServices.h"
#endif

namespace trelvik {

#ifdef _WIN32
using TSystemServicesOfTheTests = TWindowsOSServices;
#else
using TSystemServicesOfTheTests = TLinuxOSServices;
#endif

class TRecordingDialogs : public TDialogs {
 public:
  struct TBox {
    std::string Text;
    std::string Caption;
    TMessageButtons Buttons;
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
  std::vector<std::string> ConsoleReports;

  // Each records its call; the save dialog answers SaveDialogAnswer.
  TMessageResult ShowMessage(const std::string& Text, const std::string& Caption,
                             TMessageButtons Buttons) override;
  void ShowErrorBox(const std::string& Message) override;
  std::optional<std::string> SaveDialog(const TSaveDialogOptions& Options) override;
  void ShowAboutBox() override { ++AboutBoxes; }
  void ReportToConsole(const std::string& Text) override { ConsoleReports.push_back(Text); }
  void Print(const std::string& Title, const std::vector<std::string>& Lines,
             const std::string& FontName, int FontSize, const std::vector<int>& TabStops) override;
};

class TTestOSServices : public TSystemServicesOfTheTests {
 public:
  // The program file is ProgramFile (it need not exist).
  TTestOSServices(std::vector<std::string> Arguments, std::string ProgramFile);

  std::vector<int> ExitCodes;
  int WorkerRuns = 0;
  std::vector<TCommandPriority> PriorityRequests;
  // A priority the "system" refuses: SetCommandPriority raises as the real one would.
  std::optional<TCommandPriority> RefusedPriority;
  TDateTimeText FixedNow{"22/12/2026", "04:05:06"};
  // With WatchRunners, the scheduling policy and nice value of every child process (the
  // kernels' runners) each time a worker's wait looks round, about every 20 ms (Linux only).
  struct TSeenPriority {
    int Policy;
    int Nice;
  };
  bool WatchRunners = false;
  std::vector<TSeenPriority> SeenRunnerPriorities;

  void Exit(int Code) override { ExitCodes.push_back(Code); }
  std::string ProgramFileName() override { return FProgramFile; }
  void SetCommandPriority(TCommandPriority Priority) override;
  void RunOnWorker(const std::function<void()>& Fn, const std::function<void()>& Waiting) override;
  TDateTimeText Now() override { return FixedNow; }

 private:
  std::string FProgramFile;
};

class TRecordingWindow : public THeadlessWindow {
 public:
  using THeadlessWindow::THeadlessWindow;
  int Repaints = 0;
  void RepaintWindow() override { ++Repaints; }
};

class TRecordingPlatform : public TRecordingDialogs,
                           public TTestOSServices,
                           public TRecordingWindow,
                           public TPlatform {
 public:
  // Settings files resolve in ConfigDir; the program file is ProgramFile.
  TRecordingPlatform(std::vector<std::string> Arguments, std::string ConfigDir,
                     std::string ProgramFile);
};

}  // namespace trelvik
