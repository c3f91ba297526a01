#include "shell/win32/MainWindowWin32.h"

#include <windows.h>
// The common controls and the rich edit after windows.h, which they build on.
#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>

#include "base/Win32Text.h"
#include "shell/MainWindowPlaces.h"
#include "shell/win32/ControlsWin32.h"
#include "shell/win32/SelectionListWin32.h"

namespace trelvik {
namespace {

// Control IDs: the table's rows from 1000, the result boxes' labels from 2000, the headings
// from 3000, in the order the tables hold them.
constexpr int CONTROLIDS = 1000;
constexpr int LABELIDS = 2000;
constexpr int HEADINGIDS = 3000;

// The progress bar's width, as the Qt window's.
constexpr int PROGRESSBARWIDTH = 200;

// Batch mode's private message, which the window posts to itself (WM_USER + 1).
constexpr UINT POSTPROCESSINGMESSAGE = WM_USER + 1;

// What the window keeps beside its controls: its handlers and the result boxes' colours.
struct TMainWindowData {
  TMainWindowHandlersWin32 Handlers;
  std::map<int, COLORREF> BoxColours;
  HWND Hints = nullptr;  // the tooltip control that shows the controls' hints
};

// A tool button's picture on its 16 by 16 grid, centred in the button: a disk for Save, a
// printer for Print, an "i" for About. Disabled, the same in grey with a white shadow.
void DrawToolButton(const DRAWITEMSTRUCT& Item) {
  HDC Dc = Item.hDC;
  RECT R = Item.rcItem;
  const bool Pushed = (Item.itemState & ODS_SELECTED) != 0;
  const bool Disabled = (Item.itemState & ODS_DISABLED) != 0;
  DrawFrameControl(Dc, &R, DFC_BUTTON, DFCS_BUTTONPUSH | (Pushed ? DFCS_PUSHED : 0));
  const int Left = (R.left + R.right - 16) / 2 + (Pushed ? 1 : 0);
  const int Top = (R.top + R.bottom - 16) / 2 + (Pushed ? 1 : 0);
  auto Draw = [&](int Dx, int Dy, COLORREF Colour) {
    HBRUSH Brush = CreateSolidBrush(Colour);
    auto Box = [&](int X, int Y, int W, int H) {
      const RECT B = {Left + Dx + X, Top + Dy + Y, Left + Dx + X + W, Top + Dy + Y + H};
      FrameRect(Dc, &B, Brush);
    };
    auto Fill = [&](int X, int Y, int W, int H) {
      const RECT B = {Left + Dx + X, Top + Dy + Y, Left + Dx + X + W, Top + Dy + Y + H};
      FillRect(Dc, &B, Brush);
    };
    const int Id = GetDlgCtrlID(Item.hwndItem);
    if (Id == MainWindowControlId("SaveAsSpeedButton")) {
      Box(1, 1, 14, 14);  // the disk
      Box(4, 1, 8, 5);    // its shutter
      Fill(4, 9, 8, 5);   // its label
    } else if (Id == MainWindowControlId("PrintSpeedButton")) {
      Box(4, 1, 8, 5);   // the paper going in
      Box(1, 6, 14, 6);  // the printer
      Box(4, 10, 8, 5);  // the page coming out
    } else {
      Fill(7, 2, 2, 2);  // the "i"
      Fill(7, 6, 2, 8);
      Fill(5, 13, 6, 1);
    }
    DeleteObject(Brush);
  };
  if (Disabled) {
    Draw(1, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    Draw(0, 0, GetSysColor(COLOR_GRAYTEXT));
  } else {
    Draw(0, 0, GetSysColor(COLOR_BTNTEXT));
  }
  if ((Item.itemState & ODS_FOCUS) != 0) {
    InflateRect(&R, -3, -3);
    DrawFocusRect(Dc, &R);
  }
}

TMainWindowData* DataOf(HWND Window) {
  return reinterpret_cast<TMainWindowData*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
}

// One brush per colour for the program's life: a handful of colours are ever asked for.
HBRUSH BrushOf(COLORREF Colour) {
  static std::map<COLORREF, HBRUSH> Brushes;
  HBRUSH& Brush = Brushes[Colour];
  if (Brush == nullptr) Brush = CreateSolidBrush(Colour);
  return Brush;
}

// Result boxes the user reads but does not type in.
bool ReadOnlyBox(std::string_view Name) {
  return Name == "AlignCheckEdit" || Name == "MaxSpreadBenchPercentageEdit" ||
         Name == "AlignSpreadBench1Edit" || Name == "AlignSpreadBench2Edit";
}

bool EndsWith(std::string_view Text, std::string_view End) {
  return Text.size() >= End.size() && Text.substr(Text.size() - End.size()) == End;
}

// Every child from its place at the window's own size, by the table's rule of growth; the
// labels and headings keep the size their text gave them.
void LayOutForSize(HWND Window, int Width, int Height) {
  auto Move = [&](int Id, std::string_view Name, TPlaceRect At) {
    HWND Control = GetDlgItem(Window, Id);
    if (Control == nullptr) return;
    if (At.Width == 0) {
      RECT Now = {};
      GetWindowRect(Control, &Now);
      At.Width = Now.right - Now.left;
      At.Height = Now.bottom - Now.top;
    }
    const TPlaceRect R = GrownPlace(Name, At, Width, Height);
    SetWindowPos(Control, nullptr, R.Left, R.Top, R.Width, R.Height, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  for (const TControlPlace& P : MAINWINDOWPLACES) {
    Move(MainWindowControlId(P.Name), P.Name, {P.Left, P.Top, P.Width, P.Height});
    if (P.Label[0] != '\0')
      Move(MainWindowLabelId(P.Name), "", {P.Left, P.Top - RESULTLABELABOVE, 0, 0});
  }
  for (const THeadingPlace& H : MAINWINDOWHEADINGS)
    Move(MainWindowHeadingId(H.Name), H.Name, {H.Left, H.Top, 0, 0});
  LayOutSelectionListWin32(Window);
  InvalidateRect(Window, nullptr, TRUE);
}

LRESULT CALLBACK MainWindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
  TMainWindowData* Data = DataOf(Window);
  TMainWindowHandlersWin32* Handlers = Data != nullptr ? &Data->Handlers : nullptr;
  switch (Message) {
    case WM_COMMAND:
      if (L != 0 && Handlers != nullptr && Handlers->Command)
        Handlers->Command(LOWORD(W), HIWORD(W));
      return 0;
    case WM_CLOSE:
      if (Handlers == nullptr || !Handlers->CloseRequested || Handlers->CloseRequested())
        DestroyWindow(Window);
      return 0;
    case POSTPROCESSINGMESSAGE:
      if (Handlers != nullptr && Handlers->Posted) Handlers->Posted();
      return 0;
    case WM_DESTROY:
      if (Handlers != nullptr && Handlers->Destroyed) Handlers->Destroyed();
      return 0;
    case WM_NCDESTROY:
      delete Data;
      SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
      break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      HWND Control = reinterpret_cast<HWND>(L);
      HDC Dc = reinterpret_cast<HDC>(W);
      const int Id = GetDlgCtrlID(Control);
      wchar_t Class[16] = {};
      GetClassNameW(Control, Class, 16);
      if (lstrcmpiW(Class, L"Edit") != 0) break;
      COLORREF Colour = GetSysColor(COLOR_INFOBK);
      if (Id == MainWindowControlId("AlignCheckEdit"))
        Colour = static_cast<COLORREF>(ALIGNCHECKEDITCOLOR);
      if (Data != nullptr)
        if (auto Set = Data->BoxColours.find(Id); Set != Data->BoxColours.end())
          Colour = Set->second;
      SetBkColor(Dc, Colour);
      SetTextColor(Dc, GetSysColor(COLOR_INFOTEXT));
      return reinterpret_cast<LRESULT>(BrushOf(Colour));
    }
    case WM_DRAWITEM: {
      const auto* Item = reinterpret_cast<const DRAWITEMSTRUCT*>(L);
      if (Item->CtlType != ODT_BUTTON) break;
      DrawToolButton(*Item);
      return TRUE;
    }
    case WM_SIZE:
      if (W != SIZE_MINIMIZED) LayOutForSize(Window, LOWORD(L), HIWORD(L));
      return 0;
    case WM_GETMINMAXINFO: {
      // The window may grow, never shrink below its own size.
      RECT Outer = {0, 0, CLIENTWIDTH, CLIENTHEIGHT};
      AdjustWindowRectEx(&Outer, static_cast<DWORD>(GetWindowLongPtrW(Window, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(GetWindowLongPtrW(Window, GWL_EXSTYLE)));
      auto* Info = reinterpret_cast<MINMAXINFO*>(L);
      Info->ptMinTrackSize = {Outer.right - Outer.left, Outer.bottom - Outer.top};
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(Window, Message, W, L);
}

HWND Child(HWND Parent, const wchar_t* Class, const std::string& Text, DWORD Style, DWORD ExStyle,
           int Id, int Left, int Top, int Width, int Height, bool Serif = false) {
  return CreateChildWin32(Parent, Class, Text, Style, ExStyle, Id, Left, Top, Width, Height, Serif);
}

// A caption sized to its text in the window's font, as the Qt labels size themselves.
void Caption(HWND Parent, const char* Text, int Id, int Left, int Top) {
  int Width = 0, Height = 0;
  TextExtentWin32(Parent, Text, Width, Height);
  Child(Parent, L"STATIC", Text, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, Id, Left, Top, Width,
        Height);
}

HWND CreateControl(HWND Window, const TControlPlace& P, int Id) {
  const std::string_view Name = P.Name;
  const std::string Text = P.Caption;
  const bool Hidden = Name == "ResultEdit" || Name == "BitBtn1";
  const DWORD Visible = Hidden ? 0 : WS_VISIBLE;
  if (Name == "Panel1")
    return Child(Window, L"STATIC", "", Visible | SS_ETCHEDFRAME, 0, Id, P.Left, P.Top, P.Width,
                 P.Height);
  if (Name == "FunctionSelectionRadioGroup")
    return Child(Window, L"BUTTON", Text, Visible | BS_GROUPBOX, 0, Id, P.Left, P.Top, P.Width,
                 P.Height);
  if (Name == "ReportRichEdit") {
    // Read-only, selectable, never wrapped: the report's columns stand on its tab stops.
    HWND Report = Child(Window, RICHEDIT_CLASSW, "",
                        Visible | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
                            ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_DISABLENOSCROLL,
                        0, Id, P.Left, P.Top, P.Width, P.Height);
    SendMessageW(Report, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_INFOBK)));
    const int Stops[] = {REPORTTABSTOP1, REPORTTABSTOP2};
    SetReportTabStopsWin32(Report, Stops, 2);
    return Report;
  }
  if (Name == "StatusBar1") {
    // Placed by the table, not by the status bar's own rule; two fields of half the width each,
    // the run's status and the last whole run's counts or fastest kernel.
    HWND Bar = Child(Window, STATUSCLASSNAMEW, "",
                     Visible | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER, 0, Id, P.Left,
                     P.Top, P.Width, P.Height);
    const int Edges[] = {P.Width / 2, -1};
    SendMessageW(Bar, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(Edges));
    // Where a long command stands, hidden between commands.
    CreateChildWin32(Bar, PROGRESS_CLASSW, "", 0, 0, PROGRESSBARID, 0, 0, PROGRESSBARWIDTH, 15);
    return Bar;
  }
  if (EndsWith(Name, "CheckBox"))
    return Child(Window, L"BUTTON", Text, Visible | WS_TABSTOP | BS_AUTOCHECKBOX, 0, Id, P.Left,
                 P.Top, P.Width, P.Height);
  if (EndsWith(Name, "Edit")) {
    const DWORD ReadOnly = ReadOnlyBox(Name) ? ES_READONLY : 0;
    HWND Edit = Child(Window, L"EDIT", "", Visible | WS_TABSTOP | ES_AUTOHSCROLL | ReadOnly,
                      WS_EX_CLIENTEDGE, Id, P.Left, P.Top, P.Width, P.Height);
    return Edit;
  }
  // The tool buttons take no focus, as the panel's buttons do not, and show pictures only.
  if (EndsWith(Name, "SpeedButton"))
    return Child(Window, L"BUTTON", "", Visible | BS_OWNERDRAW, 0, Id, P.Left, P.Top, P.Width,
                 P.Height);
  const DWORD TabStop = WS_TABSTOP;
  return Child(Window, L"BUTTON", Text, Visible | TabStop | BS_PUSHBUTTON, 0, Id, P.Left, P.Top,
               P.Width, P.Height, Name == "ValidateAllButton");
}

}  // namespace

TMainWindowHandlersWin32& MainWindowHandlersWin32(void* Window) {
  return DataOf(static_cast<HWND>(Window))->Handlers;
}

void ShowProgressWin32(void* Window, bool Active, int Done, int Total) {
  HWND Bar = GetDlgItem(static_cast<HWND>(Window), MainWindowControlId("StatusBar1"));
  HWND Progress = GetDlgItem(Bar, PROGRESSBARID);
  if (Progress == nullptr) return;
  if (!Active || Total <= 0) {
    if (IsWindowVisible(Progress)) ShowWindow(Progress, SW_HIDE);
    return;
  }
  // At the right end of the bar, wherever the window's growth has put that.
  RECT Client = {};
  GetClientRect(Bar, &Client);
  SetWindowPos(Progress, HWND_TOP, Client.right - PROGRESSBARWIDTH - 20, 2, PROGRESSBARWIDTH,
               Client.bottom - 4, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  SendMessageW(Progress, PBM_SETRANGE32, 0, Total);
  SendMessageW(Progress, PBM_SETPOS, static_cast<WPARAM>(Done), 0);
}

std::string HintOfWin32(void* Window, int ControlId) {
  HWND Hints = DataOf(static_cast<HWND>(Window))->Hints;
  wchar_t Text[256] = {};
  TOOLINFOW Tool = {};
  Tool.cbSize = sizeof Tool;
  Tool.hwnd = static_cast<HWND>(Window);
  Tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(static_cast<HWND>(Window), ControlId));
  Tool.lpszText = Text;
  if (Hints == nullptr ||
      !SendMessageW(Hints, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&Tool)))
    return "";
  SendMessageW(Hints, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&Tool));
  return NarrowToUtf8(Text);
}

void SetBoxColourWin32(void* Window, int ControlId, unsigned long Colour) {
  TMainWindowData* Data = DataOf(static_cast<HWND>(Window));
  COLORREF& Now = Data->BoxColours[ControlId];
  if (Now == Colour) return;
  Now = static_cast<COLORREF>(Colour);
  InvalidateRect(GetDlgItem(static_cast<HWND>(Window), ControlId), nullptr, TRUE);
}

void ShowReportLinesWin32(void* Report, const std::vector<std::string>& Shown,
                          const std::vector<std::string>& Lines, const std::vector<bool>& Failed) {
  HWND Edit = static_cast<HWND>(Report);
  const bool Appended = !Shown.empty() && Lines.size() > Shown.size() &&
                        std::equal(Shown.begin(), Shown.end(), Lines.begin());
  const std::size_t First = Appended ? Shown.size() : 0;
  if (!Appended) {
    // Emptied, the control forgets its paragraphs' format: the tab stops are kept across.
    PARAFORMAT Tabs = {};
    Tabs.cbSize = sizeof Tabs;
    SendMessageW(Edit, EM_SETSEL, 0, 0);
    SendMessageW(Edit, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&Tabs));
    SetWindowTextW(Edit, L"");
    Tabs.dwMask = PFM_TABSTOPS;
    SendMessageW(Edit, EM_SETSEL, 0, -1);
    SendMessageW(Edit, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&Tabs));
  }
  CHARFORMAT2W Plain = {};
  Plain.cbSize = sizeof Plain;
  Plain.dwMask = CFM_COLOR;
  Plain.dwEffects = CFE_AUTOCOLOR;
  CHARFORMAT2W Red = Plain;
  Red.dwEffects = 0;
  Red.crTextColor = static_cast<COLORREF>(REPORTFAILEDCOLOR);
  // Each line goes in at the end in its own colour: the insertion point's format is the one
  // the inserted text takes.
  for (std::size_t i = First; i < Lines.size(); ++i) {
    const std::wstring Text = (i > 0 ? L"\r" : L"") + WidenUtf8(Lines[i]);
    SendMessageW(Edit, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    const bool IsFailed = i < Failed.size() && Failed[i];
    SendMessageW(Edit, EM_SETCHARFORMAT, SCF_SELECTION,
                 reinterpret_cast<LPARAM>(IsFailed ? &Red : &Plain));
    SendMessageW(Edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(Text.c_str()));
  }
}

int MainWindowControlId(std::string_view Name) {
  for (std::size_t i = 0; i < std::size(MAINWINDOWPLACES); ++i)
    if (Name == MAINWINDOWPLACES[i].Name) return CONTROLIDS + static_cast<int>(i);
  return 0;
}

int MainWindowLabelId(std::string_view ControlName) {
  const int Id = MainWindowControlId(ControlName);
  return Id == 0 ? 0 : Id - CONTROLIDS + LABELIDS;
}

int MainWindowHeadingId(std::string_view Name) {
  for (std::size_t i = 0; i < std::size(MAINWINDOWHEADINGS); ++i)
    if (Name == MAINWINDOWHEADINGS[i].Name) return HEADINGIDS + static_cast<int>(i);
  return 0;
}

void SetReportTabStopsWin32(void* Report, const int* Points, int Count) {
  PARAFORMAT Format = {};
  Format.cbSize = sizeof Format;
  Format.dwMask = PFM_TABSTOPS;
  Format.cTabCount = static_cast<SHORT>(Count < MAX_TAB_STOPS ? Count : MAX_TAB_STOPS);
  for (int i = 0; i < Format.cTabCount; ++i) Format.rgxTabs[i] = Points[i] * 20;  // twips
  // Every paragraph, the text there is now and the text to come.
  HWND Edit = static_cast<HWND>(Report);
  SendMessageW(Edit, EM_SETSEL, 0, -1);
  SendMessageW(Edit, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&Format));
  SendMessageW(Edit, EM_SETSEL, static_cast<WPARAM>(-1), 0);
}

void* CreateMainWindowWin32(const wchar_t* Caption) {
  INITCOMMONCONTROLSEX Common = {sizeof Common,
                                 ICC_BAR_CLASSES | ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&Common);
  if (GetModuleHandleW(L"Riched20.dll") == nullptr && LoadLibraryW(L"Riched20.dll") == nullptr)
    RaiseLastErrorWin32("Loading the rich edit control");
  HINSTANCE Instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW Class = {};
  if (!GetClassInfoExW(Instance, MAINWINDOWCLASS, &Class)) {
    Class = {};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = MainWindowProc;
    Class.hInstance = Instance;
    Class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    Class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    Class.lpszClassName = MAINWINDOWCLASS;
    if (RegisterClassExW(&Class) == 0) RaiseLastErrorWin32("Registering the window class");
  }
  // Not WS_CLIPCHILDREN: the panel and the list's frame draw only their edges, the window the rest.
  const DWORD Style = WS_OVERLAPPEDWINDOW;
  RECT Outer = {0, 0, CLIENTWIDTH, CLIENTHEIGHT};
  AdjustWindowRectEx(&Outer, Style, FALSE, 0);
  HWND Window = CreateWindowExW(0, MAINWINDOWCLASS, Caption, Style, CW_USEDEFAULT, CW_USEDEFAULT,
                                Outer.right - Outer.left, Outer.bottom - Outer.top, nullptr,
                                nullptr, Instance, nullptr);
  if (Window == nullptr) RaiseLastErrorWin32("Creating the main window");
  SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new TMainWindowData));
  for (std::size_t i = 0; i < std::size(MAINWINDOWPLACES); ++i) {
    const TControlPlace& P = MAINWINDOWPLACES[i];
    CreateControl(Window, P, CONTROLIDS + static_cast<int>(i));
    if (P.Label[0] != '\0')
      trelvik::Caption(Window, P.Label, LABELIDS + static_cast<int>(i), P.Left,
                       P.Top - RESULTLABELABOVE);
  }
  for (std::size_t i = 0; i < std::size(MAINWINDOWHEADINGS); ++i) {
    const THeadingPlace& H = MAINWINDOWHEADINGS[i];
    trelvik::Caption(Window, H.Caption, HEADINGIDS + static_cast<int>(i), H.Left, H.Top);
  }
  CreateSelectionListWin32(Window);
  // The hints of the table, shown when the mouse rests on their controls.
  TMainWindowData& Data = *DataOf(Window);
  Data.Hints = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Window,
                               nullptr, Instance, nullptr);
  for (const TControlPlace& P : MAINWINDOWPLACES) {
    if (P.Hint[0] == '\0' || Data.Hints == nullptr) continue;
    std::wstring Hint = WidenUtf8(P.Hint);
    TOOLINFOW Tool = {};
    Tool.cbSize = sizeof Tool;
    Tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    Tool.hwnd = Window;
    Tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(Window, MainWindowControlId(P.Name)));
    Tool.lpszText = Hint.data();
    SendMessageW(Data.Hints, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&Tool));
  }
  // The panel and the list's frame lie under the controls drawn on them.
  for (const char* Under : {"FunctionSelectionRadioGroup", "Panel1"})
    SetWindowPos(GetDlgItem(Window, MainWindowControlId(Under)), HWND_BOTTOM, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return Window;
}

}  // namespace trelvik
