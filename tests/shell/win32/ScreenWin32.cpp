/*
 * Reads the screen's pixels back for the tests, keeps them as BMP files, and answers modal dialog
 * boxes from a timer. A screenshot raises and repaints the window, pumps messages so the drawing
 * lands, then copies the client area off the screen and writes it out. The dialog part works
 * through shared state: AnswerNextDialog arms it, AnswerWhenShown runs from whichever message loop
 * dispatches the timer, and DialogAnswered reads the outcome. Arming and dialog belong on one
 * thread, as the timer and the window search are both per thread.
 */
#include "ScreenWin32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/Win32Text.h"

namespace trelvik::test {

std::vector<uint32_t> GrabScreen(const RECT& Rect) {
  const int Width = Rect.right - Rect.left, Height = Rect.bottom - Rect.top;
  HDC Screen = GetDC(nullptr);
  HDC Memory = CreateCompatibleDC(Screen);
  BITMAPINFO Info = {};
  Info.bmiHeader.biSize = sizeof Info.bmiHeader;
  Info.bmiHeader.biWidth = Width;
  Info.bmiHeader.biHeight = -Height;  // top-down
  Info.bmiHeader.biPlanes = 1;
  // At 32 bits a pixel the rows need no padding, so the bitmap can be copied below as one block of
  // Width * Height values.
  Info.bmiHeader.biBitCount = 32;
  Info.bmiHeader.biCompression = BI_RGB;
  void* Bits = nullptr;
  HBITMAP Bitmap = CreateDIBSection(Memory, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
  HGDIOBJ Old = SelectObject(Memory, Bitmap);
  BitBlt(Memory, 0, 0, Width, Height, Screen, Rect.left, Rect.top, SRCCOPY);
  // GDI may batch the BitBlt; the flush makes it finish before Bits is read directly.
  GdiFlush();
  const auto* Pixels = static_cast<const uint32_t*>(Bits);
  // Bits belongs to the bitmap, so the copy has to be made before DeleteObject.
  std::vector<uint32_t> Copy(
      Pixels, Pixels + static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height));
  SelectObject(Memory, Old);
  DeleteObject(Bitmap);
  DeleteDC(Memory);
  ReleaseDC(nullptr, Screen);
  return Copy;
}

void WriteBmp(const std::string& Path, const std::vector<uint32_t>& Pixels, int Width, int Height) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes, and (15 + 3) &
  // ~3 makes 16.
  const int Row = (Width * 3 + 3) & ~3;
  const uint32_t DataSize = static_cast<uint32_t>(Row * Height);
  BITMAPFILEHEADER File = {};
  File.bfType = 0x4D42;  // "BM"
  File.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  File.bfSize = File.bfOffBits + DataSize;
  BITMAPINFOHEADER Header = {};
  Header.biSize = sizeof Header;
  Header.biWidth = Width;
  Header.biHeight = Height;  // bottom-up, as BMP files store rows
  Header.biPlanes = 1;
  Header.biBitCount = 24;
  Header.biCompression = BI_RGB;
  Header.biSizeImage = DataSize;
  std::ofstream Out(Path, std::ios::binary);
  Out.write(reinterpret_cast<const char*>(&File), sizeof File);
  Out.write(reinterpret_cast<const char*>(&Header), sizeof Header);
  std::vector<char> Line(static_cast<std::size_t>(Row), 0);
  // Pixels holds the top row first, so the rows are written from the last one up. The padding at
  // the end of Line stays zero.
  for (int y = Height - 1; y >= 0; --y) {
    for (int x = 0; x < Width; ++x) {
      const uint32_t P = Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                                static_cast<std::size_t>(x)];
      Line[static_cast<std::size_t>(x) * 3 + 0] = static_cast<char>(P & 0xFF);
      Line[static_cast<std::size_t>(x) * 3 + 1] = static_cast<char>((P >> 8) & 0xFF);
      Line[static_cast<std::size_t>(x) * 3 + 2] = static_cast<char>((P >> 16) & 0xFF);
    }
    Out.write(Line.data(), Row);
  }
  // A failed assertion ends just this function; Screenshot still returns its pixels.
  ASSERT_TRUE(Out.good()) << Path;
}

namespace {

std::function<void(HWND)> PendingAnswer;
bool Answered = false;
UINT_PTR AnswerTimer = 0;
DWORD AnswerDeadline = 0;

// Returning FALSE stops the enumeration at the first visible box; without one, Found is left as it
// was.
BOOL CALLBACK FindDialog(HWND Window, LPARAM Found) {
  wchar_t Class[16] = {};
  GetClassNameW(Window, Class, 16);
  if (IsWindowVisible(Window) && lstrcmpW(Class, L"#32770") == 0) {
    *reinterpret_cast<HWND*>(Found) = Window;
    return FALSE;
  }
  return TRUE;
}

void CALLBACK AnswerWhenShown(HWND, UINT, UINT_PTR, DWORD) {
  HWND Box = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&Box));
  if (Box == nullptr && GetTickCount() < AnswerDeadline) return;
  // The timer and the pending answer are cleared before Answer runs, so messages handled inside
  // Answer do not start it twice and it may arm the next dialog itself.
  KillTimer(nullptr, AnswerTimer);
  AnswerTimer = 0;
  if (Box == nullptr) return;
  std::function<void(HWND)> Answer = std::move(PendingAnswer);
  PendingAnswer = {};
  Answered = true;
  Answer(Box);
}

}  // namespace

void AnswerNextDialog(std::function<void(HWND Box)> Answer) {
  PendingAnswer = std::move(Answer);
  Answered = false;
  AnswerDeadline = GetTickCount() + 10000;
  // Without a window SetTimer picks the timer's id itself, and KillTimer needs that returned id.
  AnswerTimer = SetTimer(nullptr, 0, 50, AnswerWhenShown);
}

bool DialogAnswered() {
  return Answered;
}

std::string WindowText(HWND Window) {
  // One character more than the length, for the terminating null.
  std::wstring Text(static_cast<std::size_t>(GetWindowTextLengthW(Window)) + 1, L'\0');
  GetWindowTextW(Window, Text.data(), static_cast<int>(Text.size()));
  return NarrowToUtf8(Text.c_str());
}

void PumpMessages() {
  for (int Round = 0; Round < 20; ++Round) {
    MSG Message;
    while (PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&Message);
      DispatchMessageW(&Message);
    }
    Sleep(10);
  }
}

std::vector<uint32_t> Screenshot(HWND Window, const std::string& Name) {
  SetWindowPos(Window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);  // all on the screen
  RedrawWindow(Window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  PumpMessages();
  RECT Client = {};
  GetClientRect(Window, &Client);
  // The client rectangle starts at 0, 0, so right and bottom are its size, but only until the next
  // call moves it to screen coordinates.
  const int Width = Client.right, Height = Client.bottom;
  MapWindowPoints(Window, HWND_DESKTOP, reinterpret_cast<POINT*>(&Client), 2);
  std::vector<uint32_t> Pixels = GrabScreen(Client);
  std::filesystem::create_directories(TRELVIK_SCREENSHOT_DIR);
  WriteBmp(std::string(TRELVIK_SCREENSHOT_DIR) + "/" + Name, Pixels, Width, Height);
  return Pixels;
}

}  // namespace trelvik::test
