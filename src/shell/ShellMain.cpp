#include "shell/ShellMain.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/BatchMode.h"
#include "app/LinuxOSServices.h"
#include "app/MainForm.h"
#include "app/ProgramState.h"
#include "app/Startup.h"
#include "shell/AboutBox.h"
#include "shell/MainWindow.h"
#include "shell/QtPlatform.h"
#include "shell/ShellDisplay.h"
#include "shell/ShellPictures.h"
#include "shell/ShellScreenshot.h"
#include "sysinfo/MachineDescription.h"

namespace trelvik {
namespace {

// Saves a picture of the main window to this file: at the end of a batch run, else once the
// window shows. Not a switch of the program, so it does not count as an argument.
constexpr const char* SCREENSHOTOPTION = "--screenshot=";

constexpr const char* USAGE =
    R"(Usage: trelvik [/C] [/B | /V] [--kernels=PATTERN] [--screenshot=FILE.png]
       trelvik --help | --version

Validates IDCT kernels (those built into the program and those of plug-ins) against the
reference and times them. Every kernel runs in a sandboxed runner process of its own
(trelvik-runner, beside the program). Without /B or /V it opens its window.

Switches (written with / or -, in any case; other arguments are ignored):
  /C      delete both run logs first
  /B      run Benchmark All, print its run block on standard output, append the block
          to the benchmark log and end (the settings are not written)
  /V      run Validate All the same way, with the validation log (ignored with /B)
  --kernels=PATTERN
          list only the kernels whose names match: shell wildcards, comma-separated
          (--kernels='*_Mine_*,InverseDCT_Ref_*'); every command then works on those.
          A pattern that matches no kernel is named; when none matches, exit 1
  --screenshot=FILE.png
          save a picture of the window at the end of a batch run, else once it shows
  --help, --version
          print this text or the version, and end

Files:
  IDCTValidateData.txt, IDCTBenchmarkData.txt
          beside the program: the test data, read at start-up
  Trelvik.Ini
          in $XDG_CONFIG_HOME, else ~/.config: the settings, read at start-up and
          written when the window closes
  IDCT_<version>_Validation_<cpu>.txt, IDCT_<version>_Benchmark_<cpu>.txt
          in the current directory: the run logs, one block appended per Validate All
          or Benchmark All; a lock file "<log>.lock" beside each keeps two runs from
          losing a block
  IDCT_<version>_Results_<cpu>.txt
          where you choose: the report, written by Save

Plug-ins (shared libraries "*.so" built against trelvik/kernel.h) are looked for in this
order: each entry of $TRELVIK_KERNEL_PATH (colon-separated files or folders), the folder
"kernels" beside the program, $XDG_DATA_HOME/trelvik/kernels (default
~/.local/share/trelvik/kernels); never the current folder unless a path names it. A folder's
files load in name order. Each is loaded only in a runner; a file that is refused is named
with its reason. Settings: JobTimeLimit in Trelvik.Ini is the seconds one validation test of
one kernel may take (default 10; a timing job gets six times as long).

Exit codes (the same for every batch run):
  0       the run did its work, whatever the verdicts
  1       it could not do its work or could not keep a result: an error at start-up
          (test data not loaded, for example) or during the run, a run log not written,
          a plug-in refused (the run still does its work), no kernel matching --kernels
  2       no batch switch and no display to show the window on
  130     SIGINT ended it (the running kernel's runner is ended at once)
  143     SIGTERM ended it (the same way)
)";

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

// SIGINT and SIGTERM only record the request and wake the message loop through a pipe; the
// platform ends the program at a point where nothing is half done.
int SignalPipe[2] = {-1, -1};

void OnEndSignal(int Signal) {
  RequestCancel(Signal);
  const char Byte = 1;
  [[maybe_unused]] const ssize_t Written = write(SignalPipe[1], &Byte, 1);
}

void InstallEndSignalHandlers() {
  if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction Action {};
  Action.sa_handler = OnEndSignal;
  sigemptyset(&Action.sa_mask);
  // A second signal ends the program at once, should the current kernel take too long.
  Action.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
  sigaction(SIGINT, &Action, nullptr);
  sigaction(SIGTERM, &Action, nullptr);
}

bool HasArgument(int argc, char** argv, const char* Wanted) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], Wanted) == 0) return true;
  return false;
}

}  // namespace

int RunProgram(int argc, char** argv) {
  // Answered before anything else, so they need no display and open no window.
  if (HasArgument(argc, argv, "--help")) {
    std::cout << USAGE;
    return EXITDONE;
  }
  if (HasArgument(argc, argv, "--version")) {
    std::cout << VersionLine("trelvik") << '\n';
    return EXITDONE;
  }

  InstallEndSignalHandlers();
  SelectPlatformForDisplay();
  InitializeModules();
  // What start-up makes and every command reads; it outlives the window.
  TProgramState State;
  // The processor's clock for the log header is measured meanwhile, on a thread of its own;
  // the benchmarks wait for it before they time anything.
  StartProcessorClockMeasurement();
  // The kernels the runner carries, and the plug-ins: listed by runners before any window.
  RegisterRunnerKernels(State);

  QtsOwnHandler = qInstallMessageHandler(FilterQtMessages);
  HoldingPlatformMessages = true;
  QApplication Application(argc, argv);
  HoldingPlatformMessages = false;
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
  const bool BatchRun = IsBatchRun(Arguments);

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
  TQtPlatform QtPlatform(OS);
  TPlatform Platform(OS, QtPlatform, QtPlatform, TSettingsFile());
  TMainForm Form(Platform, State);
  TMainWindow Window(Form, QtPlatform);
  QtPlatform.SetBatchRun(BatchRun);

  QSocketNotifier SignalNotifier(SignalPipe[0], QSocketNotifier::Read);
  SignalNotifier.setEnabled(SignalPipe[0] >= 0);
  QObject::connect(&SignalNotifier, &QSocketNotifier::activated, &Window, [&QtPlatform] {
    char Bytes[16];
    while (read(SignalPipe[0], Bytes, sizeof Bytes) > 0) {
    }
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
  OS.SetExitHandler([Save](int /*Code*/) { Save(); });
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
