#include "shell/win32/WindowProgramWin32.h"

#include <iostream>
#include <string>
#include <vector>

#include "app/BatchMode.h"
#include "app/CommandLine.h"
#include "app/ConsoleDialogs.h"
#include "app/MainForm.h"
#include "app/ProgramState.h"
#include "app/Startup.h"
#include "app/WindowsOSServices.h"
#include "shell/win32/MainFormViewWin32.h"
#include "shell/win32/MainWindowWin32.h"
#include "shell/win32/PlatformWin32.h"
#include "sysinfo/MachineDescription.h"

// The system's headers after ours: windows.h defines some of our constants' names as macros.
#include <windows.h>

namespace trelvik {
namespace {

// Every command runs on the window's thread, which waits for its worker while it repaints; the
// system's ghost frame of a window that seems not to answer is switched off for the process,
// where the system offers the switch.
void DisableProcessWindowsGhosting() {
  HMODULE User = GetModuleHandleW(L"user32.dll");
  if (User == nullptr) return;
  using TDisable = void(WINAPI*)();
  // The lookup by name is the point: older systems have no such function.
  auto* Disable = reinterpret_cast<TDisable>(
      reinterpret_cast<void*>(GetProcAddress(User, "DisableProcessWindowsGhosting")));
  if (Disable != nullptr) Disable();
}

// The window in the middle of the desktop's work area.
void Centre(HWND Window) {
  RECT Work = {}, Outer = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &Work, 0);
  GetWindowRect(Window, &Outer);
  const int Width = Outer.right - Outer.left, Height = Outer.bottom - Outer.top;
  SetWindowPos(Window, nullptr, Work.left + (Work.right - Work.left - Width) / 2,
               Work.top + (Work.bottom - Work.top - Height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

int RunWindowProgramWin32() {
  // The system's UTF-16 command line, so a path outside the ANSI code page arrives whole.
  const TProgramArguments Given = ReadProgramArguments(WindowsCommandLineArguments());
  // A window program has standard output only where its caller redirected it.
  if (Given.Help) {
    std::cout << USAGE;
    return EXITDONE;
  }
  if (Given.Version) {
    std::cout << VersionLine("trelvikw") << '\n';
    return EXITDONE;
  }
  const std::vector<std::string>& Arguments = Given.Arguments;
  if (!ReportArgumentProblems(Arguments)) return EXITBADARGUMENT;
  if (!Given.Screenshot.empty())
    std::cerr << "trelvik: --screenshot is not offered by the Windows window; ignored\n";
  const bool BatchRun = IsBatchRun(Arguments);

  // What start-up makes and every command reads; it outlives the window.
  TProgramState State;
  InitializeModules(State);
  // The processor's clock for the log header is measured meanwhile, on a thread of its own.
  StartProcessorClockMeasurement();
  // Plug-ins run only confined unless the user says otherwise; known before any is listed.
  ReadConfinementChoice(State.Session.Limits, Arguments, TSettingsFile());
  // The kernels the runner carries, and the plug-ins: listed by runners before any window.
  RegisterRunnerKernels(State);
  DisableProcessWindowsGhosting();

  TWindowsOSServices OS(Arguments);
  // The program ends by exit() (the end of a batch run), which runs no destructor of this
  // frame: the runners started early for the next kernels are ended first.
  OS.SetExitHandler([&State](int) { State.Session.DropPrepared(); });
  TConsoleDialogs Console;
  TWin32Platform Win32(Console);
  TPlatform Platform(OS, Win32, Win32, TSettingsFile());
  TMainForm Form(Platform, State);
  HWND Window = static_cast<HWND>(CreateMainWindowWin32(L""));
  TMainFormViewWin32 View(Form, Win32, Window);
  Win32.SetBatchRun(BatchRun);
  // A batch run that an error ended early cannot go on unseen.
  Win32.SetBatchFailureHandler([&OS] { OS.Exit(EXITFAILED); });
  MainWindowHandlersWin32(Window).Destroyed = [] { PostQuitMessage(EXITDONE); };

  // An error of window creation is shown; the window opens all the same. A batch run cannot
  // do its work without what window creation prepares: it ends with the error.
  if (!Win32.RunCommand([&Form] { Form.FormCreate(); }) && BatchRun) {
    DestroyWindow(Window);
    FinalizeModules();
    return EXITFAILED;
  }
  View.Refresh();
  Centre(Window);
  ShowWindow(Window, SW_SHOWNORMAL);
  UpdateWindow(Window);
  // From here on a posted message runs in the loop below, first of all.
  Win32.BeginMessageLoop();

  MSG Message = {};
  BOOL Got = 0;
  while ((Got = GetMessageW(&Message, nullptr, 0, 0)) > 0) {
    // Tab, the access keys and the default button, as in a dialog.
    if (IsWindow(Window) && IsDialogMessageW(Window, &Message)) continue;
    TranslateMessage(&Message);
    DispatchMessageW(&Message);
  }
  FinalizeModules();
  return Got < 0 ? EXITFAILED : static_cast<int>(Message.wParam);
}

}  // namespace trelvik
