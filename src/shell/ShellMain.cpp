#include "shell/ShellMain.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/BatchMode.h"
#include "app/CommandLine.h"
#include "app/ConsoleProgram.h"
#include "app/LinuxOSServices.h"
#include "app/MainForm.h"
#include "app/ProgramState.h"
#include "app/Startup.h"
#include "base/EndSignals.h"
#include "shell/AboutBox.h"
#include "shell/MainWindow.h"
#include "shell/QtPlatform.h"
#include "shell/ShellDisplay.h"
#include "shell/ShellPictures.h"
#include "shell/ShellScreenshot.h"
#include "sysinfo/MachineDescription.h"

namespace trelvik {
namespace {

// What Qt says while it picks the platform, held back until it is known whether the display
// opened: when it did not, the program says so itself in one line.
bool HoldingPlatformMessages = false;
std::vector<QString> HeldPlatformMessages;
QtMessageHandler QtsOwnHandler = nullptr;

void FilterQtMessages(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
  // Without XDG_RUNTIME_DIR Qt uses /tmp/runtime-<user> itself, after checking its owner and
  // mode; the note that it does so is noise in every run from a terminal or a script.
  if (Message.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set")) return;
  if (HoldingPlatformMessages && Type != QtFatalMsg && Context.category != nullptr &&
      std::strncmp(Context.category, "qt.qpa", 6) == 0) {
    HeldPlatformMessages.push_back(qFormatLogMessage(Type, Context, Message));
    return;
  }
  QtsOwnHandler(Type, Context, Message);
}

// The options QApplication takes for itself, with a value and without: a batch run starts no
// Qt, so it drops them as the application would have, and a script's "-platform offscreen"
// stays no unknown argument.
constexpr const char* QtOptionsWithValue[] = {"platform",      "platformpluginpath",
                                              "platformtheme", "plugin",
                                              "qmljsdebugger", "qwindowgeometry",
                                              "qwindowicon",   "qwindowtitle",
                                              "session",       "style",
                                              "stylesheet",    "display",
                                              "geometry",      "title",
                                              "name"};
constexpr const char* QtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

std::vector<std::string> WithoutQtOptions(const std::vector<std::string>& Arguments) {
  const auto Named = [](const std::string& Argument, const auto& Names) {
    // Qt reads "--name" as "-name".
    const size_t Dashes = Argument.rfind("--", 0) == 0 ? 2 : Argument.rfind('-', 0) == 0 ? 1 : 0;
    if (Dashes == 0) return false;
    const std::string Name = Argument.substr(Dashes);
    return std::find(std::begin(Names), std::end(Names), Name) != std::end(Names);
  };
  std::vector<std::string> Left;
  for (size_t i = 0; i < Arguments.size(); ++i) {
    if (Named(Arguments[i], QtFlags)) continue;
    if (Named(Arguments[i], QtOptionsWithValue) && i + 1 < Arguments.size()) {
      ++i;
      continue;
    }
    Left.push_back(Arguments[i]);
  }
  return Left;
}

}  // namespace

int RunProgram(int argc, char** argv) {
  // Answered before anything else, so they need no display and open no window.
  const TProgramArguments Given = ReadProgramArguments({argv + std::min(argc, 1), argv + argc});
  if (Given.Help) {
    std::cout << USAGE;
    return EXITDONE;
  }
  if (Given.Version) {
    std::cout << VersionLine("trelvik") << '\n';
    return EXITDONE;
  }

  // A batch run needs no window: it runs before any of Qt is touched (no platform, no fonts).
  // A screenshot is of the window, so a batch run with one shows it as before.
  const std::vector<std::string> BatchArguments = WithoutQtOptions(Given.Arguments);
  if (Given.Screenshot.empty() && IsBatchRun(BatchArguments)) {
    TProgramState State;
    TLinuxOSServices OS(BatchArguments);
    // Its end is exit(), which runs no destructor of this frame: the runners started early for
    // the next kernels are ended and reaped first, so none outlives the program.
    OS.SetExitHandler([&State](int) { State.Session.DropPrepared(); });
    return RunConsoleProgram(OS, State);
  }

  // SIGINT and SIGTERM only record the request and wake the message loop; the platform ends
  // the program at a point where nothing is half done.
  const int SignalFd = InstallEndSignalHandlers(RequestCancel);
  SelectPlatformForDisplay();
  // What start-up makes and every command reads; it outlives the window.
  TProgramState State;
  InitializeModules(State);
  // The processor's clock for the log header is measured meanwhile, on a thread of its own;
  // the benchmarks wait for it before they time anything.
  StartProcessorClockMeasurement();
  // Plug-ins run only confined unless the user says otherwise; known before any is listed.
  ReadConfinementChoice(State.Session.Limits, Given.Arguments, TSettingsFile());
  // The kernels the runner carries, and the plug-ins: listed by runners before any window.
  RegisterRunnerKernels(State);

  QtsOwnHandler = qInstallMessageHandler(FilterQtMessages);
  HoldingPlatformMessages = true;
  QApplication Application(argc, argv);
  HoldingPlatformMessages = false;
  QApplication::setApplicationName("Trelvik");
  QApplication::setWindowIcon(ProgramIcon());

  // The arguments as Qt left them (it takes its own, such as -platform, away).
  std::vector<std::string> Left;
  const QStringList QtLeft = QApplication::arguments();
  for (qsizetype i = 1; i < QtLeft.size(); ++i) Left.push_back(QtLeft[i].toStdString());
  const TProgramArguments Read = ReadProgramArguments(Left);
  const std::vector<std::string>& Arguments = Read.Arguments;
  const QString ScreenshotPath = QString::fromStdString(Read.Screenshot);
  const bool BatchRun = IsBatchRun(Arguments);

  // Read once Qt has taken its own (-platform NAME, say): what is left is the program's.
  if (!ReportArgumentProblems(Arguments)) {
    FinalizeModules();
    return EXITBADARGUMENT;
  }

  const TDisplay Display = DisplayState();
  if (Display == TDisplay::Unreachable) {
    if (BatchRun)
      std::cerr << "trelvik: cannot open the display " << UnreachableDisplayName()
                << "; the batch run goes on without a window." << std::endl;
  } else {
    for (const QString& Message : HeldPlatformMessages)
      std::fprintf(stderr, "%s\n", Message.toLocal8Bit().constData());
  }
  HeldPlatformMessages.clear();

  TLinuxOSServices OS(Arguments);
  // The program ends by exit() (a cancel, the end of a batch run), which runs no destructor of
  // this frame: the runners started early for the next kernels are ended and reaped first, so
  // none outlives the program.
  OS.SetExitHandler([&State](int) { State.Session.DropPrepared(); });
  TQtPlatform QtPlatform(OS);
  TPlatform Platform(OS, QtPlatform, QtPlatform, TSettingsFile());
  TMainForm Form(Platform, State);
  TMainWindow Window(Form, QtPlatform);
  QtPlatform.SetBatchRun(BatchRun);

  QSocketNotifier SignalNotifier(SignalFd, QSocketNotifier::Read);
  SignalNotifier.setEnabled(SignalFd >= 0);
  QObject::connect(&SignalNotifier, &QSocketNotifier::activated, &Window, [&QtPlatform, SignalFd] {
    DrainEndSignalWakeups(SignalFd);
    // A running command ends at its next repaint or at its end.
    if (!QtPlatform.CommandRunning()) QtPlatform.EndIfCancelRequested();
  });

  // An error of window creation is shown; the window opens all the same. A batch run cannot
  // do its work without what window creation prepares: it ends with the error.
  if (!QtPlatform.RunCommand([&Form] { Form.FormCreate(); }) && BatchRun) {
    FinalizeModules();
    return EXITFAILED;
  }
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
  // Replaces the handler above: it still ends the runners started early, after the picture.
  OS.SetExitHandler([Save, &State](int /*Code*/) {
    Save();
    State.Session.DropPrepared();
  });
  if (!BatchRun && !ScreenshotPath.isEmpty()) QTimer::singleShot(0, &Window, Save);
  if (Display != TDisplay::Shown && !BatchRun) {
    // Nobody can see or close an offscreen window; after what the arguments asked for, end.
    QTimer::singleShot(0, &Window, [Display] {
      if (Display == TDisplay::None)
        std::cerr << "trelvik: no display (DISPLAY and WAYLAND_DISPLAY are not set).";
      else
        std::cerr << "trelvik: cannot open the display " << UnreachableDisplayName() << ".";
      std::cerr << " Start it with /B or /V for a batch run, or under xvfb-run to see the window."
                << std::endl;
      QCoreApplication::exit(EXITNODISPLAY);
    });
  }

  Window.show();
  const int Code = QApplication::exec();
  FinalizeModules();
  return Code;
}

}  // namespace trelvik
