#include "shell/win32/AboutBoxWin32.h"

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/Win32Text.h"
#include "shell/AboutBoxPlaces.h"
#include "shell/win32/ControlsWin32.h"

namespace trelvik {
namespace {

constexpr int CONTROLIDS = 1000;

// The owner takes input again before the box goes, so Windows activates the owner, not another
// program's window.
void EndAboutBox(HWND Box) {
  if (HWND Owner = GetWindow(Box, GW_OWNER); Owner != nullptr) EnableWindow(Owner, TRUE);
  DestroyWindow(Box);
}

LRESULT CALLBACK AboutBoxProc(HWND Box, UINT Message, WPARAM W, LPARAM L) {
  switch (Message) {
    case WM_COMMAND:
      // OK, Enter (the default button) and Esc (IDCANCEL from the dialog keys) end the box.
      if (LOWORD(W) == AboutBoxControlId("OKButton") || LOWORD(W) == IDOK ||
          LOWORD(W) == IDCANCEL) {
        EndAboutBox(Box);
        return 0;
      }
      break;
    case WM_CLOSE:
      EndAboutBox(Box);
      return 0;
    case DM_GETDEFID:
      return MAKELRESULT(AboutBoxControlId("OKButton"), DC_HASDEFID);
    default:
      break;
  }
  return DefWindowProcW(Box, Message, W, L);
}

HWND Child(HWND Parent, const wchar_t* Class, const char* Text, DWORD Style, int Id, int Left,
           int Top, int Width, int Height) {
  return CreateChildWin32(Parent, Class, Text, WS_VISIBLE | Style, 0, Id, Left, Top, Width, Height);
}

}  // namespace

int AboutBoxControlId(const char* Name) {
  for (std::size_t i = 0; i < std::size(ABOUTBOXPLACES); ++i)
    if (std::string_view(Name) == ABOUTBOXPLACES[i].Name) return CONTROLIDS + static_cast<int>(i);
  return 0;
}

void* CreateAboutBoxWin32(void* Owner) {
  HINSTANCE Instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW Class = {};
  if (!GetClassInfoExW(Instance, ABOUTBOXCLASS, &Class)) {
    Class = {};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = AboutBoxProc;
    Class.hInstance = Instance;
    Class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    Class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    Class.lpszClassName = ABOUTBOXCLASS;
    if (RegisterClassExW(&Class) == 0) RaiseLastErrorWin32("Registering the About box's class");
  }
  // A fixed-size box with a caption and a close button.
  const DWORD Style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const DWORD ExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT Outer = {0, 0, ABOUTBOXWIDTH, ABOUTBOXHEIGHT};
  AdjustWindowRectEx(&Outer, Style, FALSE, ExStyle);
  const int Width = Outer.right - Outer.left, Height = Outer.bottom - Outer.top;
  HWND Box = CreateWindowExW(ExStyle, ABOUTBOXCLASS, WidenUtf8(ABOUTBOXCAPTION).c_str(), Style,
                             (GetSystemMetrics(SM_CXSCREEN) - Width) / 2,
                             (GetSystemMetrics(SM_CYSCREEN) - Height) / 2, Width, Height,
                             static_cast<HWND>(Owner), nullptr, Instance, nullptr);
  if (Box == nullptr) RaiseLastErrorWin32("Creating the About box");

  const TControlPlace& P = AboutBoxPlaceOf("Panel1");
  // The panel's bevel, lowered outside and raised inside, is an etched frame that draws its edge
  // only; its texts stand on the box at the panel's offset, so the box gets every command.
  Child(Box, L"STATIC", "", SS_ETCHEDFRAME | WS_CLIPSIBLINGS, AboutBoxControlId("Panel1"), P.Left,
        P.Top, P.Width, P.Height);
  const TControlPlace& I = AboutBoxPlaceOf("ProgramIcon");
  HWND Icon = Child(Box, L"STATIC", "", SS_ICON | SS_CENTERIMAGE, AboutBoxControlId("ProgramIcon"),
                    P.Left + I.Left, P.Top + I.Top, I.Width, I.Height);
  SendMessageW(Icon, STM_SETICON,
               reinterpret_cast<WPARAM>(LoadIconW(nullptr, MAKEINTRESOURCEW(32512))),
               0);  // IDI_APPLICATION
  MoveWindow(Icon, P.Left + I.Left, P.Top + I.Top, I.Width, I.Height, FALSE);
  const TControlPlace& N = AboutBoxPlaceOf("ProductName");
  int NameWidth = 0, LineHeight = 0;
  TextExtentWin32(Box, N.Caption, NameWidth, LineHeight);
  Child(Box, L"STATIC", N.Caption, SS_LEFT | SS_NOPREFIX, AboutBoxControlId("ProductName"),
        P.Left + N.Left, P.Top + N.Top, N.Width, LineHeight);
  const TControlPlace& D = AboutBoxPlaceOf("Copyright");
  int DateWidth = 0, DateHeight = 0;
  TextExtentWin32(Box, D.Caption, DateWidth, DateHeight);
  Child(Box, L"STATIC", D.Caption, SS_LEFT | SS_NOPREFIX, AboutBoxControlId("Copyright"),
        P.Left + D.Left, P.Top + D.Top, DateWidth, DateHeight);
  const TControlPlace& O = AboutBoxPlaceOf("OKButton");
  HWND Ok = Child(Box, L"BUTTON", O.Caption, WS_TABSTOP | BS_DEFPUSHBUTTON,
                  AboutBoxControlId("OKButton"), O.Left, O.Top, O.Width, O.Height);
  SetFocus(Ok);
  // The panel's frame under the texts it holds.
  SetWindowPos(GetDlgItem(Box, AboutBoxControlId("Panel1")), HWND_BOTTOM, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return Box;
}

void RunAboutBoxWin32(void* Box, void* Owner) {
  HWND B = static_cast<HWND>(Box);
  HWND O = static_cast<HWND>(Owner);
  if (O != nullptr) EnableWindow(O, FALSE);
  ShowWindow(B, SW_SHOW);
  SetFocus(GetDlgItem(B, AboutBoxControlId("OKButton")));
  MSG Message;
  while (IsWindow(B)) {
    const BOOL Got = GetMessageW(&Message, nullptr, 0, 0);
    if (Got <= 0) {
      // The program is ending: the box goes, and the quit message stays for the main loop.
      if (Got == 0) PostQuitMessage(static_cast<int>(Message.wParam));
      EndAboutBox(B);
      break;
    }
    if (IsDialogMessageW(B, &Message)) continue;
    TranslateMessage(&Message);
    DispatchMessageW(&Message);
  }
}

}  // namespace trelvik
