#include "shell/ShellMain.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/BatchMode.h"
#include "app/LinuxOSServices.h"
#include "app/MainUnit.h"
#include "app/Startup.h"
#include "shell/AboutUnit.h"
#include "shell/MainWindow.h"
#include "shell/QtPlatform.h"
#include "shell/ShellDisplay.h"
#include "shell/ShellPictures.h"
#include "shell/ShellScreenshot.h"

namespace trelvik {
namespace {

// Saves a picture of the main window to this file: at the end of a batch run, else once the
// window shows. Not a switch of the program, so it does not count as an argument.
constexpr const char* SCREENSHOTOPTION = "--screenshot=";

// A batch run shows on standard output the block it appended to its run log: the last lines
// of the log, two header lines, the report and the empty line that ends a block.
void PrintAppendedRunBlock(const TMainForm& Form, bool Benchmark) {
  const std::string& LogFileName = Benchmark ? Form.FBenchmarkFileName : Form.FValidationFileName;
  TStringList Log;
  try {
    Log.LoadFromFile(LogFileName);
  } catch (const std::exception& Error) {
    std::cerr << Error.what() << std::endl;
    return;
  }
  const int BlockLines = Form.ReportRichEdit.Count() + 3;
  for (int i = std::max(0, Log.Count() - BlockLines); i < Log.Count(); ++i)
    std::cout << Log.Lines[static_cast<size_t>(i)] << '\n';
  std::cout.flush();
}

}  // namespace

int RunProgram(int argc, char** argv) {
  const bool NoDisplay = SelectPlatformForDisplay();
  InitializeModules();

  QApplication Application(argc, argv);
  QApplication::setApplicationName("Trelvik");
  QApplication::setWindowIcon(ProgramIcon());

  std::vector<std::string> Arguments;
  QString ScreenshotPath;
  const QStringList Given = QApplication::arguments();
  for (qsizetype i = 1; i < Given.size(); ++i) {
    if (Given[i].startsWith(SCREENSHOTOPTION))
      ScreenshotPath = Given[i].mid(static_cast<qsizetype>(std::strlen(SCREENSHOTOPTION)));
    else
      Arguments.push_back(Given[i].toStdString());
  }
  const bool BenchmarkRun = FindCmdLineSwitch(Arguments, 'B');
  const bool BatchRun = BenchmarkRun || FindCmdLineSwitch(Arguments, 'V');

  TLinuxOSServices OS(Arguments);
  TQtPlatform QtPlatform(OS);
  TPlatform Platform(OS, QtPlatform, QtPlatform, TSettingsFile());
  TMainForm Form(Platform);
  TMainWindow Window(Form, QtPlatform);
  QtPlatform.SetBatchRun(BatchRun);

  // An error of window creation is shown; the window opens all the same.
  QtPlatform.RunCommand([&Form] { Form.FormCreate(); });
  Window.Refresh();

  TAboutForm AboutForm(&Window);
  QtPlatform.SetAboutBox(&AboutForm);
  // From here on nothing turns a loop before the message loop: a posted message runs first in it.
  QtPlatform.BeginMessageLoop();

  auto Save = [&Window, ScreenshotPath] {
    if (ScreenshotPath.isEmpty()) return;
    Window.Refresh();  // the state as the run left it, after its last repaint
    if (!SaveScreenshot(Window, ScreenshotPath))
      std::cerr << "Cannot write the screenshot " << ScreenshotPath.toStdString() << std::endl;
  };
  OS.SetExitHandler([&Form, Save, BenchmarkRun](int Code) {
    Save();
    if (Code == 0) PrintAppendedRunBlock(Form, BenchmarkRun);
  });
  if (!BatchRun && !ScreenshotPath.isEmpty()) QTimer::singleShot(0, &Window, Save);
  if (NoDisplay && !BatchRun) {
    // Nobody can see or close an offscreen window; after what the arguments asked for, end.
    QTimer::singleShot(0, &Window, [] {
      std::cerr << "trelvik: no display (DISPLAY and WAYLAND_DISPLAY are not set). Start it "
                   "with /B or /V for a batch run, or under xvfb-run to see the window."
                << std::endl;
      QCoreApplication::exit(2);
    });
  }

  Window.show();
  const int Code = QApplication::exec();
  FinalizeModules();
  return Code;
}

}  // namespace trelvik
