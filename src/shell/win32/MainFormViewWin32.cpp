#include "shell/win32/MainFormViewWin32.h"

#include <algorithm>
#include <string_view>

#include "app/MainForm.h"
#include "base/Exceptions.h"
#include "base/Win32Text.h"
#include "runner/client/KernelRunner.h"
#include "shell/win32/MainWindowWin32.h"
#include "shell/win32/PlatformWin32.h"
#include "shell/win32/SelectionListWin32.h"

// The system's headers after ours: windows.h defines some of our constants' names as macros.
#include <windows.h>
// The common controls and the rich edit after windows.h, which they build on.
#include <commctrl.h>
#include <richedit.h>

namespace trelvik {
namespace {

static_assert(WM_POSTPROCESSING == WM_USER + 1, "the window posts batch mode's message itself");

HWND ControlOf(HWND Window, const char* Name) {
  return GetDlgItem(Window, MainWindowControlId(Name));
}

std::string TextOf(HWND Control) {
  std::wstring Text(static_cast<std::size_t>(GetWindowTextLengthW(Control)) + 1, L'\0');
  GetWindowTextW(Control, Text.data(), static_cast<int>(Text.size()));
  return NarrowToUtf8(Text.c_str());
}

void SetTextOf(HWND Control, const std::string& Text) {
  if (TextOf(Control) != Text) SetWindowTextW(Control, WidenUtf8(Text).c_str());
}

void SetVisible(HWND Control, bool Visible) {
  if ((IsWindowVisible(Control) != FALSE) != Visible)
    ShowWindow(Control, Visible ? SW_SHOWNA : SW_HIDE);
}

// A colour of the form's state as the screen takes it: the system colours (high bit set) are
// the desktop's own, the rest are stored blue-green-red already.
COLORREF ColourOf(TColor Color) {
  if ((Color & 0x80000000u) != 0) return GetSysColor(static_cast<int>(Color & 0xFF));
  return static_cast<COLORREF>(Color & 0x00FFFFFF);
}

// The buttons: each control's state in the form and the command its click runs (none for
// Close, which closes the window).
struct TButtonBinding {
  const char* Name;
  TButton TMainForm::*State;
  void (TMainForm::*Handler)(TObject*);
};
constexpr TButtonBinding BUTTONS[] = {
    {"SaveAsSpeedButton", &TMainForm::SaveAsSpeedButton, &TMainForm::SaveButtonClick},
    {"PrintSpeedButton", &TMainForm::PrintSpeedButton, &TMainForm::PrintSpeedButtonClick},
    {"AboutSpeedButton", &TMainForm::AboutSpeedButton, &TMainForm::AboutSpeedButtonClick},
    {"ValidateButton", &TMainForm::ValidateButton, &TMainForm::ValidateButtonClick},
    {"BenchmarkButton", &TMainForm::BenchmarkButton, &TMainForm::BenchmarkButtonClick},
    {"AlignCheckButton", &TMainForm::AlignCheckButton, &TMainForm::AlignCheckButtonClick},
    {"BitBtn1", &TMainForm::BitBtn1, &TMainForm::BitBtn1Click},
    {"ClearButton", &TMainForm::ClearButton, &TMainForm::ClearButtonClick},
    {"CleanButton", &TMainForm::CleanButton, &TMainForm::CleanButtonClick},
    {"ValidateAllButton", &TMainForm::ValidateAllButton, &TMainForm::ValidateAllButtonClick},
    {"BenchmarkAllButton", &TMainForm::BenchmarkAllButton, &TMainForm::BenchmarkAllButtonClick},
    {"BenchTestButton", &TMainForm::BenchTestButton, &TMainForm::BenchTestButtonClick},
    {"CloseBitBtn", &TMainForm::CloseBitBtn, nullptr},
};

}  // namespace

TMainFormViewWin32::TMainFormViewWin32(TMainForm& Form, TWin32Platform& Platform, HWND Window)
    : FForm(Form), FPlatform(Platform), FWindow(Window) {
  FPlatform.SetMainWindow(FWindow);
  FPlatform.SetCancelFlag(FForm.State().Session.Cancel);
  TMainWindowHandlersWin32& Handlers = MainWindowHandlersWin32(FWindow);
  Handlers.Command = [this](int ControlId, int Code) { Command(ControlId, Code); };
  Handlers.CloseRequested = [this] { return CloseRequested(); };
  FPlatform.SetRepaintHandler([this] { Refresh(); });
  FPlatform.SetAfterCommandHandler([this] {
    Refresh();
    if (FCloseRequested) {
      FCloseRequested = false;
      PostMessageW(FWindow, WM_CLOSE, 0, 0);
    }
  });
}

TMainFormViewWin32::~TMainFormViewWin32() {
  FPlatform.SetRepaintHandler({});
  FPlatform.SetAfterCommandHandler({});
  if (IsWindow(FWindow)) {
    TMainWindowHandlersWin32& Handlers = MainWindowHandlersWin32(FWindow);
    Handlers.Command = {};
    Handlers.CloseRequested = {};
  }
}

std::vector<std::pair<const char*, TEdit*>> TMainFormViewWin32::Edits() const {
  TMainForm& F = FForm;
  return {{"AlignCheckEdit", &F.AlignCheckEdit},
          {"ResultEdit", &F.ResultEdit},
          {"SpreadBench1Edit", &F.SpreadBench1Edit},
          {"SpreadBench2Edit", &F.SpreadBench2Edit},
          {"FunctionNameEdit", &F.FunctionNameEdit},
          {"MaxSpreadBenchPercentageEdit", &F.MaxSpreadBenchPercentageEdit},
          {"AlignSpreadBench1Edit", &F.AlignSpreadBench1Edit},
          {"AlignSpreadBench2Edit", &F.AlignSpreadBench2Edit},
          {"AlignMaxSpreadBenchPercentageEdit", &F.AlignMaxSpreadBenchPercentageEdit},
          {"AlignFunctionName1Edit", &F.AlignFunctionName1Edit},
          {"AlignFunctionName2Edit", &F.AlignFunctionName2Edit}};
}

void TMainFormViewWin32::RunCommand(const std::function<void()>& Command) {
  if (FPlatform.CommandRunning()) return;  // one command at a time
  FPlatform.RunCommand([this, &Command] {
    try {
      Command();
    } catch (const ERunnerCancelled&) {
      // Given up on purpose: the kernel got no line and the command says nothing more.
      FForm.CommandCancelled();
    }
  });
}

void TMainFormViewWin32::Command(int ControlId, int Code) {
  if (Code == EN_CHANGE) {
    // What the user types into an editable box becomes the box's text in the form.
    if (FRefreshing) return;
    for (const auto& [Name, State] : Edits())
      if (ControlId == MainWindowControlId(Name))
        State->Text = TextOf(GetDlgItem(FWindow, ControlId));
    return;
  }
  if (Code != BN_CLICKED || FPlatform.CommandRunning()) return;
  if (const int Item = SelectionItemIndexWin32(ControlId); Item >= 0) {
    RunCommand([this, Item] { FForm.FunctionSelectionRadioGroup.SetItemIndex(Item); });
    return;
  }
  if (ControlId == MainWindowControlId("ShowErrorDialogCheckBox")) {
    FForm.ShowErrorDialogCheckBox.Checked =
        SendMessageW(GetDlgItem(FWindow, ControlId), BM_GETCHECK, 0, 0) == BST_CHECKED;
    return;
  }
  for (const TButtonBinding& B : BUTTONS) {
    if (ControlId != MainWindowControlId(B.Name)) continue;
    if (B.Handler == nullptr)
      PostMessageW(FWindow, WM_CLOSE, 0, 0);
    else
      RunCommand([this, &B] { (FForm.*B.Handler)(&(FForm.*B.State)); });
    return;
  }
}

bool TMainFormViewWin32::CloseRequested() {
  // A close request while a command runs gives up the running kernel's job and closes once
  // the command has ended.
  if (FPlatform.CommandRunning()) {
    FCloseRequested = true;
    FForm.State().Session.Cancel = true;
    return false;
  }
  // The window always closes: settings that cannot be written are reported once, and lost.
  FPlatform.RunCommand([this] {
    try {
      FForm.FormClose();
    } catch (const std::exception& Error) {
      throw Exception(std::string(Error.what()) + "\nThe settings were not saved.");
    }
  });
  return true;
}

void TMainFormViewWin32::RefreshReport() {
  const TReportRichEdit& Report = FForm.ReportRichEdit;
  HWND Pane = ControlOf(FWindow, "ReportRichEdit");
  if (Report.TabStops != FShownTabStops) {
    FShownTabStops = Report.TabStops;
    SetReportTabStopsWin32(Pane, FShownTabStops.data(), static_cast<int>(FShownTabStops.size()));
  }
  const std::vector<std::string>& Lines = Report.Lines();
  if (Lines != FShownLines) {
    std::vector<bool> LineFailed;
    for (const TReportRecord& Record : Report.Records()) LineFailed.push_back(Record.Failed());
    ShowReportLinesWin32(Pane, FShownLines, Lines, LineFailed);
    FShownLines = Lines;
    // The newest line in view, as a run adds them.
    SendMessageW(Pane, EM_SCROLLCARET, 0, 0);
  }
  if (Report.CaretResetCount != FShownCaretResets) {
    FShownCaretResets = Report.CaretResetCount;
    SendMessageW(Pane, EM_SETSEL, 0, 0);
    SendMessageW(Pane, EM_SCROLLCARET, 0, 0);
  }
}

void TMainFormViewWin32::RefreshStatusBar() {
  HWND Bar = ControlOf(FWindow, "StatusBar1");
  const std::string* Fields[] = {&FForm.StatusBar1.SimpleText, &FForm.StatusBar1.SummaryText};
  for (WPARAM Part = 0; Part < 2; ++Part) {
    const std::wstring Text = WidenUtf8(*Fields[Part]);
    const auto Length =
        static_cast<std::size_t>(LOWORD(SendMessageW(Bar, SB_GETTEXTLENGTHW, Part, 0)));
    std::wstring Shown(Length + 1, L'\0');
    SendMessageW(Bar, SB_GETTEXTW, Part, reinterpret_cast<LPARAM>(Shown.data()));
    if (Text != Shown.c_str())
      SendMessageW(Bar, SB_SETTEXTW, Part, reinterpret_cast<LPARAM>(Text.c_str()));
  }
}

void TMainFormViewWin32::Refresh() {
  if (!IsWindow(FWindow)) return;
  FRefreshing = true;
  SetTextOf(FWindow, FForm.Caption);
  for (const TButtonBinding& B : BUTTONS) {
    HWND Button = ControlOf(FWindow, B.Name);
    const TButton& State = FForm.*B.State;
    // Tool buttons show pictures only; their caption is never drawn.
    if (std::string_view(B.Name).find("SpeedButton") == std::string_view::npos)
      SetTextOf(Button, State.Caption);
    if ((IsWindowEnabled(Button) != FALSE) != State.Enabled) EnableWindow(Button, State.Enabled);
    SetVisible(Button, State.Visible);
  }
  HWND Check = ControlOf(FWindow, "ShowErrorDialogCheckBox");
  SetTextOf(Check, FForm.ShowErrorDialogCheckBox.Caption);
  SendMessageW(Check, BM_SETCHECK,
               FForm.ShowErrorDialogCheckBox.Checked ? BST_CHECKED : BST_UNCHECKED, 0);
  for (const auto& [Name, State] : Edits()) {
    HWND Edit = ControlOf(FWindow, Name);
    if (TextOf(Edit) != State->Text) {
      SetWindowTextW(Edit, WidenUtf8(State->Text).c_str());
      // A name longer than the box shows its start, which tells the kernels apart.
      SendMessageW(Edit, EM_SETSEL, 0, 0);
    }
    SetBoxColourWin32(FWindow, MainWindowControlId(Name), ColourOf(State->Color));
    const bool ReadOnly = (GetWindowLongPtrW(Edit, GWL_STYLE) & ES_READONLY) != 0;
    if (ReadOnly != State->ReadOnly) SendMessageW(Edit, EM_SETREADONLY, State->ReadOnly, 0);
    SetVisible(Edit, State->Visible);
  }
  const TRadioGroup& List = FForm.FunctionSelectionRadioGroup;
  SetTextOf(ControlOf(FWindow, "FunctionSelectionRadioGroup"), List.Caption);
  ShowSelectionItemsWin32(FWindow, List.Items(), List.ItemIndex());
  RefreshReport();
  RefreshStatusBar();
  // Bench Test repeats the whole list; its bar covers every run.
  const TProgress& P = FForm.Progress;
  const int Runs = std::max(P.Runs, 1);
  const int Run = std::clamp(P.Run, 1, Runs);
  ShowProgressWin32(FWindow, P.Active, (Run - 1) * P.Total + std::clamp(P.Index, 0, P.Total),
                    P.Total * Runs);
  FRefreshing = false;
}

}  // namespace trelvik
