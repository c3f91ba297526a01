#pragma once
// What the Win32 window's tests share: the screen's pixels, a BMP of them, and a message pump.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace trelvik::test {

// The screen's pixels under Rect, top row first, as 0x00RRGGBB.
std::vector<uint32_t> GrabScreen(const RECT& Rect);

// A 24-bit BMP of the pixels, the format every viewer opens.
void WriteBmp(const std::string& Path, const std::vector<uint32_t>& Pixels, int Width, int Height);

// Dispatches what arrives for a fifth of a second, so the windows draw themselves.
void PumpMessages();

// A window's client area on the screen, its BMP written to the screenshot folder under Name.
std::vector<uint32_t> Screenshot(HWND Window, const std::string& Name);

// A colour value stored blue-green-red as the screen's red-green-blue pixel.
constexpr uint32_t PixelOfBGR(unsigned Value) {
  return ((Value & 0xFF) << 16) | (Value & 0xFF00) | ((Value >> 16) & 0xFF);
}

}  // namespace trelvik::test
