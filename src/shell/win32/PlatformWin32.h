#pragma once
// The Win32 side of the platform: the dialogs (MessageBoxW, GetSaveFileNameW, printing on the
// default printer, the About box) and the host of the main window (repaints, the posted
// message of batch mode, input dropped while a command runs, Esc). In a batch run the dialogs
// are the console's, so an unattended run never waits on a box. Handles are the system's own
// types, declared here only by name: only the Win32 files include the system's headers.

#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "app/WindowHost.h"

struct HWND__;

namespace trelvik {

class TWin32Platform : public TDialogs, public TWindowHost {
 public:
  // Console: the dialogs of a batch run (standard error, no box); it must outlive the platform.
  explicit TWin32Platform(TDialogs& Console);
  ~TWin32Platform() override;
  TWin32Platform(const TWin32Platform&) = delete;
  TWin32Platform& operator=(const TWin32Platform&) = delete;

  // The window the platform serves (it takes the window's posted-message handler); set once.
  void SetMainWindow(HWND__* Window);
  HWND__* MainWindow() const { return FMainWindow; }
  // Called on RepaintWindow: brings the window's controls up to the form's state.
  void SetRepaintHandler(std::function<void()> Handler) { FRepaint = std::move(Handler); }
  // Called when the outermost command has ended.
  void SetAfterCommandHandler(std::function<void()> Handler) { FAfterCommand = std::move(Handler); }
  // Called when a posted handler of a batch run ended in an error: the run cannot go on.
  void SetBatchFailureHandler(std::function<void()> Handler) { FBatchFailed = std::move(Handler); }

  // A batch run's dialogs are the console's.
  void SetBatchRun(bool BatchRun) { FBatchRun = BatchRun; }
  bool ConsoleDialogs() const { return FBatchRun; }

  // The flag that gives up the running kernel's job: Esc sets it while a command runs, and the
  // outermost command clears it when it starts.
  void SetCancelFlag(std::atomic<bool>& Cancel) { FCancel = &Cancel; }
  // True while a command runs: the window then repaints but drops the user's input.
  bool CommandRunning() const { return FCommandRunDepth > 0; }
  // Runs Command as the general error handler does: an error that leaves it is shown in an
  // error box and the program goes on. Returns false when an error was shown.
  bool RunCommand(const std::function<void()>& Command);
  // Posts the messages posted so far, and later ones at once, to the window; called right
  // before the message loop starts. An error box of window creation turns a loop of its own,
  // in which a message posted by creation would otherwise run before the window is shown.
  void BeginMessageLoop();

  // The dialogs.
  TMessageResult ShowMessage(const std::string& Text, const std::string& Caption,
                             TMessageButtons Buttons) override;
  void ShowErrorBox(const std::string& Message) override;
  std::optional<std::string> SaveDialog(const TSaveDialogOptions& Options) override;
  void Print(const std::string& Title, const std::vector<std::string>& Lines,
             const std::string& FontName, int FontSize, const std::vector<int>& TabStops) override;
  void ShowAboutBox() override;

  // The window host.
  void RepaintWindow() override;
  void ShowMainWindow() override;
  void EnableMainWindow(bool Enabled) override;
  void ProcessMessages() override;
  void ProcessPaintEvents() override;
  void Post(std::function<void()> Handler) override;

  // The caption of the error box: the program's name.
  static constexpr const char* ERRORBOXCAPTION = "Trelvik";

 private:
  void DeliverPosted();

  TDialogs& FConsole;
  HWND__* FMainWindow = nullptr;
  std::function<void()> FRepaint;
  std::function<void()> FAfterCommand;
  std::function<void()> FBatchFailed;
  std::deque<std::function<void()>> FPosted;
  bool FMessageLoopRunning = false;
  int FCommandRunDepth = 0;
  std::atomic<bool>* FCancel = nullptr;
  bool FBatchRun = false;
};

// The save dialog's filter, "description|pattern" pairs, as GetSaveFileNameW takes it: each
// field ended by a null character, the whole by a second one.
std::wstring SaveDialogFilterWin32(const std::string& Filter);

}  // namespace trelvik
