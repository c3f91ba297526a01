// The Win32 About box: its controls against the shared table, its screenshot, and each way a
// person ends it (OK, Enter, Esc, the close button), after which the owner takes input again.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ScreenWin32.h"
#include "base/Win32Text.h"
#include "shell/AboutBoxPlaces.h"
#include "shell/win32/AboutBoxWin32.h"
#include "shell/win32/MainWindowWin32.h"

namespace trelvik::test {
namespace {

std::string Text(HWND Window) {
  wchar_t Buffer[256] = {};
  GetWindowTextW(Window, Buffer, 256);
  return NarrowToUtf8(Buffer);
}

RECT PlaceIn(HWND Parent, HWND Child) {
  RECT R = {};
  GetWindowRect(Child, &R);
  MapWindowPoints(HWND_DESKTOP, Parent, reinterpret_cast<POINT*>(&R), 2);
  return R;
}

class AboutBoxWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    Owner = static_cast<HWND>(CreateMainWindowWin32(L"Trelvik"));
    Box = static_cast<HWND>(CreateAboutBoxWin32(Owner));
  }
  void TearDown() override {
    if (IsWindow(Box)) DestroyWindow(Box);
    DestroyWindow(Owner);
  }
  HWND Owner = nullptr;
  HWND Box = nullptr;
};

TEST_F(AboutBoxWin32Test, ControlsStandWhereTheSharedTablePutsThem) {
  EXPECT_EQ(Text(Box), ABOUTBOXCAPTION);
  RECT Client = {};
  GetClientRect(Box, &Client);
  EXPECT_EQ(Client.right, ABOUTBOXWIDTH);
  EXPECT_EQ(Client.bottom, ABOUTBOXHEIGHT);
  const TControlPlace& Panel = AboutBoxPlaceOf("Panel1");
  for (const TControlPlace& P : ABOUTBOXPLACES) {
    SCOPED_TRACE(P.Name);
    HWND Control = GetDlgItem(Box, AboutBoxControlId(P.Name));
    ASSERT_NE(Control, nullptr);
    // The panel's texts and icon are placed in its client area.
    const std::string_view Name = P.Name;
    const bool InPanel = Name != "Panel1" && Name != "OKButton";
    const RECT R = PlaceIn(Box, Control);
    EXPECT_EQ(R.left, P.Left + (InPanel ? Panel.Left : 0));
    EXPECT_EQ(R.top, P.Top + (InPanel ? Panel.Top : 0));
    if (P.Width > 0) {
      EXPECT_EQ(R.right - R.left, P.Width);
    }
    if (P.Height > 0) {
      EXPECT_EQ(R.bottom - R.top, P.Height);
    }
    EXPECT_GT(R.bottom - R.top, 0);
    if (P.Caption[0] != '\0') {
      EXPECT_EQ(Text(Control), P.Caption);
    }
  }
  HWND Ok = GetDlgItem(Box, AboutBoxControlId("OKButton"));
  EXPECT_EQ(GetWindowLongPtrW(Ok, GWL_STYLE) & BS_DEFPUSHBUTTON, BS_DEFPUSHBUTTON);
  EXPECT_EQ(AboutBoxControlId("NoSuchControl"), 0);
  // The texts are drawn, not painted over by the panel under them: the product name's line
  // holds pixels of the text's colour.
  const std::vector<uint32_t> Pixels = Screenshot(Box, "Win32AboutBox.bmp");
  const RECT Name = PlaceIn(Box, GetDlgItem(Box, AboutBoxControlId("ProductName")));
  const uint32_t TextPixel = PixelOfBGR(GetSysColor(COLOR_WINDOWTEXT));
  int TextPixels = 0;
  for (LONG y = Name.top; y < Name.bottom; ++y)
    for (LONG x = Name.left; x < Name.right; ++x)
      if ((Pixels[static_cast<std::size_t>(y) * ABOUTBOXWIDTH + static_cast<std::size_t>(x)] &
           0xFFFFFF) == TextPixel)
        ++TextPixels;
  EXPECT_GT(TextPixels, 20);
}

TEST_F(AboutBoxWin32Test, OkEnterEscAndTheCloseButtonEndTheBoxAndFreeTheOwner) {
  struct TCase {
    const char* How;
    UINT Message;
    WPARAM W;
    bool ToButton;  // posted to the focused OK button rather than to the box
  };
  const TCase Cases[] = {
      {"OK clicked", WM_COMMAND, 0, false},
      {"Enter", WM_KEYDOWN, VK_RETURN, true},
      {"Esc", WM_KEYDOWN, VK_ESCAPE, true},
      {"close button", WM_CLOSE, 0, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.How);
    if (!IsWindow(Box)) Box = static_cast<HWND>(CreateAboutBoxWin32(Owner));
    HWND Ok = GetDlgItem(Box, AboutBoxControlId("OKButton"));
    const WPARAM W =
        C.Message == WM_COMMAND ? MAKEWPARAM(AboutBoxControlId("OKButton"), BN_CLICKED) : C.W;
    const LPARAM L = C.Message == WM_COMMAND ? reinterpret_cast<LPARAM>(Ok) : 0;
    // Posted before the box's loop runs: the loop is what must take it and end the box.
    ASSERT_TRUE(PostMessageW(C.ToButton ? Ok : Box, C.Message, W, L));
    RunAboutBoxWin32(Box, Owner);
    EXPECT_FALSE(IsWindow(Box));
    EXPECT_TRUE(IsWindowEnabled(Owner));
  }
}

// What the timer below saw while the box's loop ran.
struct TSeen {
  HWND Owner = nullptr;
  bool Enabled = true;
  bool Ran = false;
};
TSeen Seen;

void CALLBACK LookAtTheOwner(HWND, UINT, UINT_PTR Id, DWORD) {
  KillTimer(nullptr, Id);
  Seen.Enabled = IsWindowEnabled(Seen.Owner) != FALSE;
  Seen.Ran = true;
  PostMessageW(FindWindowW(ABOUTBOXCLASS, nullptr), WM_CLOSE, 0, 0);
}

TEST_F(AboutBoxWin32Test, WhileTheBoxIsUpTheOwnerTakesNoInput) {
  // A timer the box's loop dispatches while it runs: the owner is disabled at that moment.
  Seen = {Owner, true, false};
  ASSERT_NE(SetTimer(nullptr, 0, 10, LookAtTheOwner), 0u);
  RunAboutBoxWin32(Box, Owner);
  EXPECT_TRUE(Seen.Ran);
  EXPECT_FALSE(Seen.Enabled);
  EXPECT_TRUE(IsWindowEnabled(Owner));
}

}  // namespace
}  // namespace trelvik::test
