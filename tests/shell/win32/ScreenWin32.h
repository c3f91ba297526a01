#pragma once
// What the Win32 window's tests share: the screen's pixels, a BMP of them, and a message pump.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Dialogs.h"

namespace trelvik::test {

// The screen's pixels under Rect, top row first, as 0x00RRGGBB.
std::vector<uint32_t> GrabScreen(const RECT& Rect);

// A 24-bit BMP of the pixels, the format every viewer opens.
void WriteBmp(const std::string& Path, const std::vector<uint32_t>& Pixels, int Width, int Height);

// Dispatches what arrives for a fifth of a second, so the windows draw themselves.
void PumpMessages();

// A window's client area on the screen, its BMP written to the screenshot folder under Name.
std::vector<uint32_t> Screenshot(HWND Window, const std::string& Name);

// Answers the next dialog box (class "#32770") that this thread shows: a timer that runs inside
// the box's own loop hands the box to Answer, which reads it and ends it, as a person would.
// Gives up after ten seconds, so a box that never comes fails the test instead of hanging it.
void AnswerNextDialog(std::function<void(HWND Box)> Answer);
// Whether AnswerNextDialog's answer has run since it was set.
bool DialogAnswered();

// The text of a window or control.
std::string WindowText(HWND Window);

// Dialogs that only record what they were asked to show, as "message CAPTION: TEXT",
// "error TEXT", "save FILENAME", "print TITLE" and "about"; they answer OK and cancel.
class TRecordedDialogs : public TDialogs {
 public:
  std::vector<std::string> Shown;
  TMessageResult ShowMessage(const std::string& Text, const std::string& Caption,
                             TMessageButtons) override {
    Shown.push_back("message " + Caption + ": " + Text);
    return TMessageResult::Ok;
  }
  void ShowErrorBox(const std::string& Message) override { Shown.push_back("error " + Message); }
  std::optional<std::string> SaveDialog(const TSaveDialogOptions& Options) override {
    Shown.push_back("save " + Options.FileName);
    return std::nullopt;
  }
  void Print(const std::string& Title, const std::vector<std::string>&, const std::string&, int,
             const std::vector<int>&) override {
    Shown.push_back("print " + Title);
  }
  void ShowAboutBox() override { Shown.push_back("about"); }
};

// A colour value stored blue-green-red as the screen's red-green-blue pixel.
constexpr uint32_t PixelOfBGR(unsigned Value) {
  return ((Value & 0xFF) << 16) | (Value & 0xFF00) | ((Value >> 16) & 0xFF);
}

}  // namespace trelvik::test
