#include "app/ConsoleProgram.h"

#include <exception>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "app/BatchMode.h"
#include "app/CommandLine.h"
#include "app/ConsoleDialogs.h"
#include "app/HeadlessWindow.h"
#include "app/MainForm.h"
#include "app/OSServices.h"
#include "app/Platform.h"
#include "app/ProgramState.h"
#include "app/Startup.h"
#include "base/EndSignals.h"
#include "base/FileSystem.h"
#include "base/IniFile.h"
#include "runner/client/KernelRunner.h"
#include "sysinfo/MachineDescription.h"
#include "validation/TestData.h"

namespace trelvik {
namespace {

// The headless window of a batch run: each posted handler runs as a command of the window
// would (an error is shown and ends the run with EXITFAILED), and a cancel that a signal
// asked for ends the run at every repaint and after every command, as in the window.
class TConsoleWindow : public THeadlessWindow {
 public:
  TConsoleWindow(TOSServices& OS, TDialogs& Dialogs)
      : THeadlessWindow(Dialogs), FOS(OS), FDialogs(Dialogs) {}

  void Post(std::function<void()> Handler) override {
    THeadlessWindow::Post([this, Handler = std::move(Handler)] {
      if (!RunCommand(Handler)) FOS.Exit(EXITFAILED);
    });
  }
  void RepaintWindow() override { EndRunIfCancelRequested(FOS); }

  // False when an error ended Command; a cancelled kernel job says nothing more.
  bool RunCommand(const std::function<void()>& Command) {
    bool Succeeded = false;
    try {
      Command();
      Succeeded = true;
    } catch (const ERunnerCancelled&) {
    } catch (const std::exception& Error) {
      FDialogs.ShowErrorBox(Error.what());
    } catch (...) {
      FDialogs.ShowErrorBox("An unknown error ended the command");
    }
    EndRunIfCancelRequested(FOS);
    return Succeeded;
  }

 private:
  TOSServices& FOS;
  TDialogs& FDialogs;
};

}  // namespace

int RunConsoleProgram(TOSServices& OS, TProgramState& State) {
  const std::vector<std::string> Arguments = OS.Arguments();
  // SIGINT and SIGTERM only record the request; the run ends where nothing is half done.
  InstallEndSignalHandlers(RequestCancel);

  if (!ReportArgumentProblems(Arguments)) return EXITBADARGUMENT;

  // The data files are read meanwhile: the runners' listing below mostly waits on them.
  for (const char* Name : {BENCHMARKDATAFILENAME, VALIDATEDATAFILENAME}) {
    const std::string Path = PathInDirectory(OS.ProgramDirectory(), Name);
    State.DataFilesReadAhead[Path] = std::async(std::launch::async | std::launch::deferred, [Path] {
      TReadDataFile Read;
      Read.Data = LoadTestDataFile(Path, &Read.Digest);
      return Read;
    });
  }
  InitializeModules(State);
  // The processor's clock for the log header is measured meanwhile, on a thread of its own.
  StartProcessorClockMeasurement();
  // Plug-ins run only confined unless the user says otherwise; known before any is listed.
  ReadConfinementChoice(State.Session.Limits, Arguments, TSettingsFile());
  RegisterRunnerKernels(State);

  TConsoleDialogs Dialogs;
  TConsoleWindow Window(OS, Dialogs);
  TPlatform Platform(OS, Dialogs, Window, TSettingsFile());
  TMainForm Form(Platform, State);
  // A batch run cannot do its work without what window creation prepares: it ends with the
  // error.
  const bool Created = Window.RunCommand([&Form, &State] {
    // A file window creation did not get to (it stops at the first error) is waited for and
    // dropped before anything can end the program: no reading outlives it.
    struct TDropReadAhead {
      TProgramState& Owner;
      ~TDropReadAhead() { Owner.DataFilesReadAhead.clear(); }
    } Drop{State};
    Form.FormCreate();
  });
  if (!Created) {
    FinalizeModules();
    return EXITFAILED;
  }
  // Window creation posted the run (WMPOSTPROCESSING), which ends the program.
  Window.ProcessPostedMessages();
  FinalizeModules();
  return EXITDONE;
}

}  // namespace trelvik
