#include "shell/ShellMain.h"

#include <QApplication>
#include <QTimer>
#include <cctype>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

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

bool IsRunSwitch(const std::string& Argument) {
  if (Argument.size() != 2 || (Argument[0] != '-' && Argument[0] != '/')) return false;
  const int Letter = std::toupper(static_cast<unsigned char>(Argument[1]));
  return Letter == 'B' || Letter == 'V';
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
  bool BatchRun = false;
  for (const std::string& Argument : Arguments) BatchRun = BatchRun || IsRunSwitch(Argument);

  TQtPlatform Platform(Arguments);
  TMainForm Form(Platform);
  MainForm = &Form;
  TMainWindow Window(Form, Platform);
  Platform.SetBatchRun(BatchRun);

  // An error of window creation is shown; the window opens all the same.
  Platform.RunCommand([&Form] { Form.FormCreate(); });
  Window.Refresh();

  TAboutForm AboutForm(&Window);
  Platform.SetAboutBox(&AboutForm);

  if (!ScreenshotPath.isEmpty()) {
    auto Save = [&Window, ScreenshotPath] {
      if (!SaveScreenshot(Window, ScreenshotPath))
        std::cerr << "Cannot write the screenshot " << ScreenshotPath.toStdString() << std::endl;
    };
    Platform.SetExitHandler([Save](int) { Save(); });
    if (!BatchRun) QTimer::singleShot(0, &Window, Save);
  }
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
  MainForm = nullptr;
  FinalizeModules();
  return Code;
}

}  // namespace trelvik
