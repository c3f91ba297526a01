#pragma once
// The Qt side of the platform: the dialogs (real boxes, the save dialog and printing on a
// display; on the offscreen platform the console's dialogs) and the host of the main window
// (repaints, the posted message, input dropped while a command runs). The operating-system
// services are a part of their own that it is given.

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "app/ConsoleDialogs.h"
#include "app/Dialogs.h"
#include "app/OSServices.h"
#include "app/WindowHost.h"

class QPrinter;
class QWidget;

namespace trelvik {

class TQtPlatform : public QObject, public TDialogs, public TWindowHost {
  Q_OBJECT

 public:
  // OS ends the program when a batch run fails unseen; it must outlive the platform.
  explicit TQtPlatform(TOSServices& OS);
  ~TQtPlatform() override;

  // The windows the platform serves; set once they exist.
  void SetMainWindow(QWidget* Window) { FMainWindow = Window; }
  void SetAboutBox(QWidget* AboutBox) { FAboutBox = AboutBox; }
  // Called on RepaintWindow: redraws the view from TMainForm's state.
  void SetRepaintHandler(std::function<void()> Handler) { FRepaint = std::move(Handler); }
  // Called when the outermost command has ended (the view redraws and closes when asked to).
  void SetAfterCommandHandler(std::function<void()> Handler) { FAfterCommand = std::move(Handler); }

  // A batch run (switch B or V) never waits on a box: its dialogs go to standard error, and an
  // error that ends it early exits with code 1, with or without a display.
  void SetBatchRun(bool BatchRun) { FBatchRun = BatchRun; }

  // Whether message, error, save and About boxes go to standard error: by default in a batch
  // run and when nobody can see the window (the offscreen platform). Tests set it to drive the
  // real dialogs.
  bool ConsoleDialogs() const;

  // Ends the program with 130 or 143 when SIGINT or SIGTERM asked it to (RequestCancel). Called
  // between commands and at every repaint a command asks for, so a run ends after its current
  // kernel at the latest; the files it writes are then complete or untouched.
  void EndIfCancelRequested();
  void SetConsoleDialogs(bool OnConsole) { FConsoleDialogs = OnConsole; }

  // True while a command runs: the main window then repaints but drops the user's input, and
  // a close request waits until the command has ended.
  bool CommandRunning() const { return FCommandRunDepth > 0; }
  // The flag that gives up the running kernel's job (the kernel session's): Esc sets it, and
  // the outermost command clears it when it starts.
  void SetCancelFlag(std::atomic<bool>& Cancel) { FCancel = &Cancel; }
  // Runs Command as the general error handler does: an error that leaves it is shown in an
  // error box and the program goes on. Returns false when an error was shown.
  bool RunCommand(const std::function<void()>& Command);
  // Delivers the messages posted so far, and later ones at once, through the message loop;
  // called right before the loop starts. An error box of window creation turns a loop of its
  // own, in which a message posted by creation would otherwise run before the About box exists.
  void BeginMessageLoop();
  // The handler of errors that left a command, an event handler or window creation.
  void HandleError(const std::exception& Error);

  // The dialogs.
  TMessageResult ShowMessage(const std::string& Text, const std::string& Caption,
                             TMessageButtons Buttons) override;
  void ShowErrorBox(const std::string& Message) override;
  std::optional<std::string> SaveDialog(const TSaveDialogOptions& Options) override;
  void Print(const std::string& Title, const std::vector<std::string>& Lines,
             const std::string& FontName, int FontSize, const std::vector<int>& TabStops) override;
  void ShowAboutBox() override;

  // The window host.
  void ProcessPaintEvents() override;
  void Post(std::function<void()> Handler) override;
  void RepaintWindow() override;
  void ShowMainWindow() override;
  void EnableMainWindow(bool Enabled) override;
  void ProcessMessages() override;

  // Prints on Printer (Print uses the default printer): the lines in the font, each field
  // after a tab at the next tab stop (points), over as many pages as needed.
  static void PrintLines(QPrinter& Printer, const std::string& Title,
                         const std::vector<std::string>& Lines, const std::string& FontName,
                         int FontSize, const std::vector<int>& TabStops);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  TOSServices& FOS;
  TConsoleDialogs FConsole;
  QWidget* FMainWindow = nullptr;
  QWidget* FAboutBox = nullptr;
  std::function<void()> FRepaint;
  std::function<void()> FAfterCommand;
  std::vector<std::function<void()>> FPendingMessages;
  bool FMessageLoopRunning = false;
  int FCommandRunDepth = 0;
  std::atomic<bool>* FCancel = nullptr;
  bool FBatchRun = false;
  std::optional<bool> FConsoleDialogs;
};

// Turns a save-dialog filter of "description|pattern" pairs into Qt's "description (pattern)"
// entries separated by ";;".
QString QtFileFilter(const std::string& Filter);

}  // namespace trelvik
