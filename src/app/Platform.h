#pragma once
// What the commands ask of the system, split by concern: the operating-system services, the
// dialogs, the window that shows the state, and the settings file. TMainForm calls only these,
// so the commands run the same under the Qt window, headless, and in tests; each part can be
// replaced on its own.

#include <functional>
#include <utility>

#include "app/Dialogs.h"
#include "app/OSServices.h"
#include "app/WindowHost.h"
#include "base/IniFile.h"

namespace trelvik {

class TPlatform {
 public:
  // The parts must outlive the platform.
  TPlatform(TOSServices& OS, TDialogs& Dialogs, TWindowHost& Window, TSettingsFile Settings)
      : FOS(OS), FDialogs(Dialogs), FWindow(Window), FSettings(std::move(Settings)) {}
  TPlatform(const TPlatform&) = delete;
  TPlatform& operator=(const TPlatform&) = delete;

  TOSServices& OS() const { return FOS; }
  TDialogs& Dialogs() const { return FDialogs; }
  TWindowHost& Window() const { return FWindow; }
  const TSettingsFile& Settings() const { return FSettings; }

  // Runs Fn on a worker at the command priority while the window repaints, taking no input.
  void RunOnWorker(const std::function<void()>& Fn) const {
    FOS.RunOnWorker(Fn, [this] { FWindow.ProcessPaintEvents(); });
  }

 private:
  TOSServices& FOS;
  TDialogs& FDialogs;
  TWindowHost& FWindow;
  TSettingsFile FSettings;
};

}  // namespace trelvik
