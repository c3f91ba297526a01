#pragma once
// The Win32 window as a view of TMainForm: it draws the form's state into the window's controls
// when the platform repaints, and forwards the user's clicks, the check box, the boxes' typing
// and the close request to the form's commands, one command at a time. The Win32 twin of the Qt
// window (shell/MainWindow.h).

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/Controls.h"

struct HWND__;

namespace trelvik {

class TMainForm;
class TWin32Platform;

class TMainFormViewWin32 {
 public:
  // Window is the main window (CreateMainWindowWin32); the view takes its command and close
  // handlers and the platform's repaint and after-command handlers. All must outlive the view.
  TMainFormViewWin32(TMainForm& Form, TWin32Platform& Platform, HWND__* Window);
  ~TMainFormViewWin32();
  TMainFormViewWin32(const TMainFormViewWin32&) = delete;
  TMainFormViewWin32& operator=(const TMainFormViewWin32&) = delete;

  // Redraws every control from the state of the form.
  void Refresh();

 private:
  void Command(int ControlId, int Code);
  bool CloseRequested();
  void RunCommand(const std::function<void()>& Command);
  // The form's boxes under their controls' names.
  std::vector<std::pair<const char*, TEdit*>> Edits() const;
  void RefreshReport();
  void RefreshStatusBar();

  TMainForm& FForm;
  TWin32Platform& FPlatform;
  HWND__* FWindow;
  std::vector<std::string> FShownLines;
  std::vector<int> FShownTabStops;
  int FShownCaretResets = 0;
  bool FRefreshing = false;  // the boxes' change notices then come from the view, not the user
  bool FCloseRequested = false;
};

}  // namespace trelvik
