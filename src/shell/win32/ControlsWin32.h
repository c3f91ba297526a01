#pragma once
// What the Win32 shell's windows share: the error of a refused call, the window's fonts, a
// child control in the window font, and a text's size in it. The handles are the system's own
// types, declared here only by name: only the Win32 files include the system's headers.

#include <string>

struct HWND__;
struct HFONT__;

namespace trelvik {

// Raises EOSError naming What and the system's error code of the call that just failed.
[[noreturn]] void RaiseLastErrorWin32(const std::string& What);

// The windows' 8-point sans serif, or the serif of Validate All; made once for the program.
HFONT__* ShellFontWin32(bool Serif);

// A visible or hidden child control of Class (Style gives WS_VISIBLE) under the control ID Id,
// in the window font; raises EOSError when the system refuses.
HWND__* CreateChildWin32(HWND__* Parent, const wchar_t* Class, const std::string& Text,
                         unsigned long Style, unsigned long ExStyle, int Id, int Left, int Top,
                         int Width, int Height, bool Serif = false);

// Text's width and height in the window font, as a label sized to its text takes.
void TextExtentWin32(HWND__* Window, const std::string& Text, int& Width, int& Height);

}  // namespace trelvik
