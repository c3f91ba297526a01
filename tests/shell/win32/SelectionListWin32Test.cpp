// The Win32 selection list: the kernels as radio items inside the list's box, sharing its height
// or scrolling when there are more than fit, each name readable; the form decides which item is
// checked, and a click reaches the window as the item's command.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ScreenWin32.h"
#include "shell/MainWindowPlaces.h"
#include "shell/win32/MainWindowWin32.h"
#include "shell/win32/SelectionListWin32.h"

namespace trelvik::test {
namespace {

// The names differ only in their number, so an item's text can be tied to its index.
std::vector<std::string> Kernels(int Count) {
  std::vector<std::string> Names;
  for (int i = 0; i < Count; ++i)
    Names.push_back("InverseDCT_Many_SSE2_" + std::to_string(i) + "_a");
  return Names;
}

// Gives each test its own main window, shown without taking the focus and destroyed afterwards.
// The list is already there once the window is created; the tests fill it through
// ShowSelectionItemsWin32. The rectangle helpers bring controls of different parents into the main
// window's client coordinates, so that they can be compared.
class SelectionListWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    Window = static_cast<HWND>(CreateMainWindowWin32(L"Trelvik"));
    List = GetDlgItem(Window, SELECTIONLISTID);
    ShowWindow(Window, SW_SHOWNOACTIVATE);
  }
  void TearDown() override { DestroyWindow(Window); }

  // Null when the list has no such item, which is how a test sees where the list ends.
  HWND Item(int Index) const { return GetDlgItem(List, SelectionItemIdWin32(Index)); }
  RECT InWindow(HWND Control) const {
    RECT R = {};
    GetWindowRect(Control, &R);
    // The rectangle is mapped as two points, its top left and bottom right corners.
    MapWindowPoints(HWND_DESKTOP, Window, reinterpret_cast<POINT*>(&R), 2);
    return R;
  }
  RECT Box() const {
    return InWindow(GetDlgItem(Window, MainWindowControlId("FunctionSelectionRadioGroup")));
  }
  // Shared edges count as inside.
  static bool Inside(const RECT& Inner, const RECT& Outer) {
    return Inner.left >= Outer.left && Inner.top >= Outer.top && Inner.right <= Outer.right &&
           Inner.bottom <= Outer.bottom;
  }
  bool Scrolls() const { return (GetWindowLongPtrW(List, GWL_STYLE) & WS_VSCROLL) != 0; }
  // Collects every checked index rather than the first, so that a second checked item would show
  // up in the comparison.
  std::vector<int> Checked(int Count) const {
    std::vector<int> On;
    for (int i = 0; i < Count; ++i)
      if (SendMessageW(Item(i), BM_GETCHECK, 0, 0) == BST_CHECKED) On.push_back(i);
    return On;
  }

  HWND Window = nullptr;
  HWND List = nullptr;
};

TEST_F(SelectionListWin32Test, TenKernelsShareTheBoxWithoutScrollingAndTheFormSaysWhichIsChecked) {
  ShowSelectionItemsWin32(Window, Kernels(10), 3);
  ASSERT_NE(List, nullptr);
  EXPECT_FALSE(Scrolls());
  EXPECT_TRUE(Inside(InWindow(List), Box()));
  // The first item's height is the measure that the other nine are held to.
  const int Height = InWindow(Item(0)).bottom - InWindow(Item(0)).top;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(Item(i), nullptr);
    EXPECT_EQ(WindowText(Item(i)), Kernels(10)[static_cast<std::size_t>(i)]);
    const RECT R = InWindow(Item(i));
    EXPECT_TRUE(Inside(R, Box()));
    EXPECT_EQ(R.bottom - R.top, Height) << "the items share the box's height";
    if (i > 0) {
      // Each item starts exactly where the one above ends, with neither gap nor overlap.
      EXPECT_EQ(R.top, InWindow(Item(i - 1)).bottom);
    }
  }
  // Ten items fill most of the box below its caption.
  EXPECT_GT(Height * 10, (PlaceOf("FunctionSelectionRadioGroup").Height * 9) / 10);
  EXPECT_EQ(Checked(10), std::vector<int>{3});
  // An index of -1 leaves every item unchecked, which also clears the earlier check on item 3.
  ShowSelectionItemsWin32(Window, Kernels(10), -1);
  EXPECT_TRUE(Checked(10).empty());
  EXPECT_EQ(Item(10), nullptr);

  // A click is the window's command for the item and checks nothing by itself.
  std::vector<int> Commands;
  MainWindowHandlersWin32(Window).Command = [&](int Id, int Code) {
    if (Code == BN_CLICKED) Commands.push_back(Id);
  };
  // SendMessageW returns after the click has been handled, so Commands can be read on the next
  // line.
  SendMessageW(Item(7), BM_CLICK, 0, 0);
  EXPECT_EQ(Commands, std::vector<int>{SelectionItemIdWin32(7)});
  EXPECT_EQ(SelectionItemIndexWin32(Commands[0]), 7);
  EXPECT_TRUE(Checked(10).empty());
  Screenshot(Window, "Win32SelectionList10Kernels.bmp");
}

TEST_F(SelectionListWin32Test, FortyKernelsScrollInsideTheBoxAndTheCheckedOneIsBroughtIntoView) {
  ShowSelectionItemsWin32(Window, Kernels(40), 0);
  EXPECT_TRUE(Scrolls());
  RECT Area = {};
  GetClientRect(List, &Area);
  int Width = 0, TextHeight = 0;
  {
    HDC Dc = GetDC(Item(0));
    // The text is measured in the item's own font; a fresh DC would otherwise measure it in its
    // default font.
    HGDIOBJ Old =
        SelectObject(Dc, reinterpret_cast<HGDIOBJ>(SendMessageW(Item(0), WM_GETFONT, 0, 0)));
    SIZE Size = {};
    // With 40 kernels the last number is 39, so this name has as many characters as the longest in
    // the list.
    const std::wstring Longest = L"InverseDCT_Many_SSE2_39_a";
    GetTextExtentPoint32W(Dc, Longest.c_str(), static_cast<int>(Longest.size()), &Size);
    SelectObject(Dc, Old);
    ReleaseDC(Item(0), Dc);
    Width = Size.cx;
    TextHeight = Size.cy;
  }
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    RECT R = {};
    GetClientRect(Item(i), &R);
    EXPECT_GE(R.bottom, TextHeight) << "each name readable";
    // Strictly wider than the text, since the radio button's circle needs room beside it.
    EXPECT_GT(R.right, Width) << "and whole";
  }
  EXPECT_TRUE(Inside(InWindow(List), Box())) << "a scrolled list never spills over its neighbours";
  // The last kernel checked (an "All" command's walk ends there) stands in the list's view.
  ShowSelectionItemsWin32(Window, Kernels(40), 39);
  RECT Last = InWindow(Item(39));
  RECT View = InWindow(List);
  GetClientRect(List, &Area);
  // The view keeps the list's top edge but takes its client height, so that an item hidden behind
  // the list's lower frame would not count as visible.
  View.bottom = View.top + Area.bottom;
  EXPECT_TRUE(Inside(Last, View));
  EXPECT_EQ(Checked(40), std::vector<int>{39});
  // And back to the first.
  ShowSelectionItemsWin32(Window, Kernels(40), 0);
  // View still holds here, because scrolling moves the items and not the list.
  EXPECT_TRUE(Inside(InWindow(Item(0)), View));
  Screenshot(Window, "Win32SelectionList40Kernels.bmp");
}

TEST_F(SelectionListWin32Test, TheListGrowsWithItsBox) {
  ShowSelectionItemsWin32(Window, Kernels(10), 0);
  const int Before = InWindow(Item(0)).bottom - InWindow(Item(0)).top;
  // The wanted client size, 200 wider and 100 higher than the usual one. SetWindowPos takes the
  // outer size, so AdjustWindowRectEx first adds the frame for the window's own styles.
  RECT Outer = {0, 0, CLIENTWIDTH + 200, CLIENTHEIGHT + 100};
  AdjustWindowRectEx(&Outer, static_cast<DWORD>(GetWindowLongPtrW(Window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(Window, GWL_EXSTYLE)));
  SetWindowPos(Window, nullptr, 0, 0, Outer.right - Outer.left, Outer.bottom - Outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(Inside(InWindow(List), Box()));
  // The box takes half of the 200 pixels added to the window's width.
  EXPECT_EQ(Box().right - Box().left, PlaceOf("FunctionSelectionRadioGroup").Width + 100);
  // The list may be narrower than the box by at most 8 pixels, both sides together.
  EXPECT_GE(InWindow(List).right - InWindow(List).left, Box().right - Box().left - 8);
  // Ten items growing by 10 pixels each use up the 100 pixels added to the height.
  EXPECT_EQ(InWindow(Item(0)).bottom - InWindow(Item(0)).top, Before + 10);
}

}  // namespace
}  // namespace trelvik::test
