#include "shell/win32/PlatformWin32.h"

#include <windows.h>
// The common dialogs after windows.h, which they build on (WIN32_LEAN_AND_MEAN leaves them out).
#include <cderr.h>
#include <commdlg.h>

#include "base/Exceptions.h"
#include "base/Win32Text.h"
#include "shell/win32/AboutBoxWin32.h"
#include "shell/win32/MainWindowWin32.h"
#include "shell/win32/PrintingWin32.h"

namespace trelvik {
namespace {

// Batch mode's private message (WM_USER + 1), which the window posts to itself.
constexpr UINT POSTPROCESSINGMESSAGE = WM_USER + 1;

// What a person does to a window with the keyboard or the mouse inside its client area. The
// frame's own messages pass, so the window can still be moved and its close button asked.
bool IsUserInput(UINT Message) {
  return (Message >= WM_KEYFIRST && Message <= WM_KEYLAST) ||
         (Message >= WM_MOUSEFIRST && Message <= WM_MOUSELAST);
}

// Dispatches what is waiting; a quit message stays in the queue for the message loop. With
// DropInputTo, the input meant for that window and its controls is dropped instead, and Esc
// among it sets Cancel.
void PumpMessages(HWND DropInputTo, std::atomic<bool>* Cancel) {
  MSG Message;
  while (PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) {
    if (Message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(Message.wParam));
      return;
    }
    if (DropInputTo != nullptr && IsUserInput(Message.message) &&
        (Message.hwnd == DropInputTo || IsChild(DropInputTo, Message.hwnd))) {
      if (Message.message == WM_KEYDOWN && Message.wParam == VK_ESCAPE && Cancel != nullptr)
        *Cancel = true;
      continue;
    }
    TranslateMessage(&Message);
    DispatchMessageW(&Message);
  }
}

}  // namespace

std::wstring SaveDialogFilterWin32(const std::string& Filter) {
  std::wstring Result = WidenUtf8(Filter);
  for (wchar_t& C : Result)
    if (C == L'|') C = L'\0';
  Result.push_back(L'\0');
  Result.push_back(L'\0');
  return Result;
}

TWin32Platform::TWin32Platform(TDialogs& Console) : FConsole(Console) {}

TWin32Platform::~TWin32Platform() {
  if (FMainWindow != nullptr && IsWindow(FMainWindow))
    MainWindowHandlersWin32(FMainWindow).Posted = {};
}

void TWin32Platform::SetMainWindow(HWND Window) {
  FMainWindow = Window;
  if (Window != nullptr) MainWindowHandlersWin32(Window).Posted = [this] { DeliverPosted(); };
}

bool TWin32Platform::RunCommand(const std::function<void()>& Command) {
  if (FCommandRunDepth++ == 0 && FCancel != nullptr) *FCancel = false;
  bool Succeeded = true;
  try {
    Command();
  } catch (const std::exception& Error) {
    Succeeded = false;
    ShowErrorBox(Error.what());
  } catch (...) {
    Succeeded = false;
    ShowErrorBox("An unknown error ended the command");
  }
  if (--FCommandRunDepth == 0) {
    if (FAfterCommand) FAfterCommand();
    // A posted message that came while the command ran is handled now, after it.
    if (!FPosted.empty() && FMessageLoopRunning && FMainWindow != nullptr)
      PostMessageW(FMainWindow, POSTPROCESSINGMESSAGE, 0, 0);
  }
  return Succeeded;
}

void TWin32Platform::Post(std::function<void()> Handler) {
  FPosted.push_back(std::move(Handler));
  if (FMessageLoopRunning && FMainWindow != nullptr)
    PostMessageW(FMainWindow, POSTPROCESSINGMESSAGE, 0, 0);
}

void TWin32Platform::BeginMessageLoop() {
  FMessageLoopRunning = true;
  if (FMainWindow == nullptr) return;
  for (std::size_t i = 0; i < FPosted.size(); ++i)
    PostMessageW(FMainWindow, POSTPROCESSINGMESSAGE, 0, 0);
}

void TWin32Platform::DeliverPosted() {
  // One command at a time: a message that arrives while one runs waits for its end.
  if (FPosted.empty() || CommandRunning()) return;
  std::function<void()> Handler = std::move(FPosted.front());
  FPosted.pop_front();
  if (!RunCommand(Handler) && FBatchRun && FBatchFailed) FBatchFailed();
}

TMessageResult TWin32Platform::ShowMessage(const std::string& Text, const std::string& Caption,
                                           TMessageButtons Buttons) {
  if (ConsoleDialogs()) return FConsole.ShowMessage(Text, Caption, Buttons);
  MessageBoxW(FMainWindow, WidenUtf8(Text).c_str(), WidenUtf8(Caption).c_str(), MB_OK);
  return TMessageResult::Ok;
}

void TWin32Platform::ShowErrorBox(const std::string& Message) {
  if (ConsoleDialogs()) {
    FConsole.ShowErrorBox(Message);
    return;
  }
  MessageBoxW(FMainWindow, WidenUtf8(Message).c_str(), WidenUtf8(ERRORBOXCAPTION).c_str(),
              MB_OK | MB_ICONERROR);
}

std::optional<std::string> TWin32Platform::SaveDialog(const TSaveDialogOptions& Options) {
  if (ConsoleDialogs()) return FConsole.SaveDialog(Options);
  const std::wstring Filter = SaveDialogFilterWin32(Options.Filter);
  const std::wstring InitialDir = WidenUtf8(Options.InitialDir);
  std::wstring File = WidenUtf8(Options.FileName);
  File.resize(std::max<std::size_t>(File.size() + 1, 32768), L'\0');
  OPENFILENAMEW Dialog = {};
  Dialog.lStructSize = sizeof Dialog;
  Dialog.hwndOwner = FMainWindow;
  Dialog.lpstrFilter = Filter.c_str();
  Dialog.nFilterIndex = 1;
  Dialog.lpstrFile = File.data();
  Dialog.nMaxFile = static_cast<DWORD>(File.size());
  Dialog.lpstrInitialDir = InitialDir.empty() ? nullptr : InitialDir.c_str();
  // No default extension. The current directory stays: the run logs are named relative to it.
  Dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR |
                 (Options.OverwritePrompt ? OFN_OVERWRITEPROMPT : 0) |
                 (Options.HideReadOnly ? OFN_HIDEREADONLY : 0) |
                 (Options.EnableSizing ? OFN_ENABLESIZING : 0);
  if (!GetSaveFileNameW(&Dialog)) {
    if (const DWORD Error = CommDlgExtendedError(); Error != 0)
      throw Exception("The save dialog failed (dialog error " + std::to_string(Error) + ")");
    return std::nullopt;  // cancelled
  }
  return NarrowToUtf8(File.c_str());
}

void TWin32Platform::Print(const std::string& Title, const std::vector<std::string>& Lines,
                           const std::string& FontName, int FontSize,
                           const std::vector<int>& TabStops) {
  // The default printer, without a dialog: the report is printed as it is asked for.
  PRINTDLGW Dialog = {};
  Dialog.lStructSize = sizeof Dialog;
  Dialog.hwndOwner = FMainWindow;
  Dialog.Flags = PD_RETURNDEFAULT | PD_RETURNDC;
  if (!PrintDlgW(&Dialog) || Dialog.hDC == nullptr) {
    const DWORD Error = CommDlgExtendedError();
    if (Error == 0 || Error == PDERR_NODEFAULTPRN || Error == PDERR_NODEVICES)
      throw Exception("There is no default printer: \"" + Title +
                      "\" cannot be printed. Set up a printer and make it the default.");
    throw Exception("Printing \"" + Title +
                    "\" failed: the printer cannot be opened (dialog error " +
                    std::to_string(Error) + ")");
  }
  struct TRelease {
    PRINTDLGW& D;
    ~TRelease() {
      DeleteDC(D.hDC);
      if (D.hDevMode != nullptr) GlobalFree(D.hDevMode);
      if (D.hDevNames != nullptr) GlobalFree(D.hDevNames);
    }
  } Release{Dialog};
  PrintLinesWin32(Dialog.hDC, Title, Lines, FontName, FontSize, TabStops);
}

void TWin32Platform::ShowAboutBox() {
  if (ConsoleDialogs() || FMainWindow == nullptr) {
    FConsole.ShowAboutBox();
    return;
  }
  RunAboutBoxWin32(CreateAboutBoxWin32(FMainWindow), FMainWindow);
}

void TWin32Platform::RepaintWindow() {
  if (FRepaint) FRepaint();
  if (FMainWindow == nullptr) return;
  RedrawWindow(FMainWindow, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  // Between the kernels of a run the window handles what came meanwhile, so it stays painted
  // and sees Esc.
  if (CommandRunning()) PumpMessages(FMainWindow, FCancel);
}

void TWin32Platform::ShowMainWindow() {
  if (FMainWindow == nullptr) return;
  ShowWindow(FMainWindow, SW_SHOW);
  UpdateWindow(FMainWindow);
}

void TWin32Platform::EnableMainWindow(bool Enabled) {
  if (FMainWindow != nullptr) EnableWindow(FMainWindow, Enabled ? TRUE : FALSE);
}

void TWin32Platform::ProcessMessages() {
  PumpMessages(nullptr, nullptr);
}

void TWin32Platform::ProcessPaintEvents() {
  // What the command set before it handed its work to the worker shows meanwhile (its button's
  // "Running"), as a control shows a change when it is painted next.
  if (FRepaint) FRepaint();
  PumpMessages(FMainWindow, FCancel);
}

}  // namespace trelvik
