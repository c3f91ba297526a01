/*
 * Builds child controls and measures text with the same cached fonts, so a label sized by
 * TextExtentWin32 fits a sans-serif control from CreateChildWin32. Texts arrive as UTF-8 and are
 * widened for the system's wide calls. A refused control raises EOSError, so callers get no null
 * handle.
 */
#include "shell/win32/ControlsWin32.h"

#include <windows.h>

#include "base/Exceptions.h"
#include "base/Win32Text.h"

namespace trelvik {

void RaiseLastErrorWin32(const std::string& What) {
  // Read first, since building the message could change the thread's last error.
  const DWORD Error = GetLastError();
  throw EOSError(What + " failed (system error " + std::to_string(Error) + ")",
                 ErrnoFromWin32(Error));
}

HFONT ShellFontWin32(bool Serif) {
  static HFONT Fonts[2] = {};
  HFONT& F = Fonts[Serif ? 1 : 0];
  if (F == nullptr) {
    HDC Screen = GetDC(nullptr);
    // Points to pixels: at 96 dots per inch, 8 * 96 / 72 rounds to 11. The minus sign asks for
    // character height, without internal leading.
    const int Height = -MulDiv(8, GetDeviceCaps(Screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, Screen);
    F = CreateFontW(Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                    (Serif ? FF_ROMAN : FF_SWISS) | VARIABLE_PITCH,
                    Serif ? L"Times New Roman" : L"MS Sans Serif");
    if (F == nullptr) F = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }
  return F;
}

HWND CreateChildWin32(HWND Parent, const wchar_t* Class, const std::string& Text,
                      unsigned long Style, unsigned long ExStyle, int Id, int Left, int Top,
                      int Width, int Height, bool Serif) {
  // For a child window the menu parameter carries the control ID.
  HWND Control = CreateWindowExW(
      ExStyle, Class, WidenUtf8(Text).c_str(), WS_CHILD | Style, Left, Top, Width, Height, Parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), GetModuleHandleW(nullptr), nullptr);
  if (Control == nullptr) RaiseLastErrorWin32("Creating the control " + std::to_string(Id));
  SendMessageW(Control, WM_SETFONT, reinterpret_cast<WPARAM>(ShellFontWin32(Serif)), FALSE);
  return Control;
}

void TextExtentWin32(HWND Window, const std::string& Text, int& Width, int& Height) {
  const std::wstring Wide = WidenUtf8(Text);
  HDC Dc = GetDC(Window);
  // The DC does not take up the controls' WM_SETFONT font, so it is selected here and the old one
  // restored before release.
  HGDIOBJ Old = SelectObject(Dc, ShellFontWin32(false));
  SIZE Size = {};
  GetTextExtentPoint32W(Dc, Wide.c_str(), static_cast<int>(Wide.size()), &Size);
  SelectObject(Dc, Old);
  ReleaseDC(Window, Dc);
  Width = Size.cx;
  Height = Size.cy;
}

}  // namespace trelvik
