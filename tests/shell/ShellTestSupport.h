#pragma once
// Shared ground of the window tests: one offscreen application, the real kernels, small data
// files in a temporary directory that stands in for the program's own, and a Qt platform that
// records its error and message boxes instead of printing them.

#include <gtest/gtest.h>

#include <QDialog>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/LinuxOSServices.h"
#include "app/MainForm.h"
#include "app/ProgramState.h"
#include "shell/MainWindow.h"
#include "shell/QtPlatform.h"

namespace trelvik::test {

// The application object of the test program, created on first use with the kernels
// registered in module order.
void EnsureApplication();

// Writes IDCTValidateData.txt and IDCTBenchmarkData.txt with the given number of data sets of
// plausible JPEG blocks into Dir.
void WriteSmallDataFiles(const std::string& Dir, int ValidateSets, int BenchmarkSets);

// The real Linux services, with the program file in the test's directory.
class TShellTestOS : public TLinuxOSServices {
 public:
  explicit TShellTestOS(std::string ProgramDir) : FProgramDir(std::move(ProgramDir)) {}
  std::string ProgramFileName() override { return FProgramDir + "/trelvik"; }

 private:
  std::string FProgramDir;
};

class TRecordingPlatform : public TQtPlatform {
 public:
  using TQtPlatform::TQtPlatform;

  void ShowErrorBox(const std::string& Message) override {
    Errors.push_back(Message);
    if (RealBoxes) TQtPlatform::ShowErrorBox(Message);
  }
  TMessageResult ShowMessage(const std::string& Text, const std::string& Caption,
                             TMessageButtons Buttons) override {
    Messages.push_back(Text);
    return RealBoxes ? TQtPlatform::ShowMessage(Text, Caption, Buttons) : TMessageResult::Ok;
  }

  // Shows the real boxes as well (with SetConsoleDialogs(false)); tests close them.
  bool RealBoxes = false;
  std::vector<std::string> Errors;
  std::vector<std::string> Messages;
};

// A created main window over small data files; the working directory is the temporary
// directory for the test's duration, so the run logs land there.
class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates the platform's parts, form and window over the current settings and runs window
  // creation.
  void CreateWindow();
  void DestroyWindow();

  std::string DirPath() const { return Dir.path().toStdString(); }
  std::string ConfigDir() const { return DirPath() + "/config"; }
  // Index of a kernel in the selection list; -1 when it is not listed.
  int IndexOf(const std::string& FunctionName) const;
  std::vector<std::string> ReportLines() const;

  QTemporaryDir Dir;
  std::string SavedWorkingDir;
  // The program's state: the built-in kernels in the program's runner. It outlives the windows
  // a test creates.
  std::unique_ptr<TProgramState> State;
  std::unique_ptr<TShellTestOS> OS;
  std::unique_ptr<TRecordingPlatform> Platform;  // the dialogs and the window host
  std::unique_ptr<TPlatform> Parts;              // what the form is given
  std::unique_ptr<TMainForm> Form;
  std::unique_ptr<TMainWindow> Window;
  std::unique_ptr<QDialog> About;
};

// Calls Check with the first modal dialog that opens, from inside the dialog's own loop; the
// check must close it. Fails the test when none opens within a few seconds.
void WhenModalOpens(std::function<void(QWidget*)> Check);

}  // namespace trelvik::test
