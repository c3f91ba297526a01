/*
 * Keeps a scrolling child window of radio buttons over the main window's group box. The names, the
 * selected index, the item height and the scroll offset live in a TSelectionState that hangs on
 * the window's user data and is deleted with the window. The list has to be created before
 * ShowSelectionItemsWin32 can fill it. Resizing, scrolling and refilling all end in PlaceItems,
 * which works out the item height, the scroll bar and the buttons' positions.
 */
#include "shell/win32/SelectionListWin32.h"

#include <windows.h>

#include <algorithm>

#include "shell/win32/ControlsWin32.h"
#include "shell/win32/MainWindowWin32.h"

namespace trelvik {
namespace {

constexpr const wchar_t* SELECTIONLISTCLASS = L"TSelectionList";
constexpr int SELECTIONITEMIDS = 4000;
// Holds the items' control IDs to 4000 through 13999, so that an ID can be told from other
// controls'; names beyond this count get no button.
constexpr int MAXSELECTIONITEMS = 10000;
// The group box's caption line, which the items stand below, as the Qt window spreads them.
constexpr int RADIOCAPTIONHEIGHT = 18;

// What the list shows, kept with its window.
struct TSelectionState {
  std::vector<std::string> Items;
  // The index of the last ShowSelectionItemsWin32 call. Only a change of it scrolls the list, so
  // the user's own scrolling survives a repeated call with the same index.
  int Selected = -1;
  int ItemHeight = 0;
  int ScrollTop = 0;  // pixels of the items scrolled above the area's top
};

// Null until CreateSelectionListWin32 has stored the state, and messages sent during the window's
// creation arrive before that; callers therefore test the result.
TSelectionState* StateOf(HWND List) {
  return reinterpret_cast<TSelectionState*>(GetWindowLongPtrW(List, GWLP_USERDATA));
}

HWND ListOf(void* MainWindow) {
  return GetDlgItem(static_cast<HWND>(MainWindow), SELECTIONLISTID);
}

// Each name readable: the font's line and a little room, as a radio item needs.
int ReadableHeight(HWND List) {
  int Width = 0, Height = 0;
  TextExtentWin32(List, "Ag", Width, Height);
  return Height + 4;
}

// The items at their places for the area's size and the scroll position.
void PlaceItems(HWND List) {
  TSelectionState* S = StateOf(List);
  if (S == nullptr) return;
  RECT Area = {};
  GetClientRect(List, &Area);
  const int Count = static_cast<int>(S->Items.size());
  const int Readable = ReadableHeight(List);
  // An even share of the height, but never below the readable minimum: 10 items in 300 pixels get
  // 30 each, while 20 items with a minimum of 19 get 19, and their total of 380 scrolls.
  S->ItemHeight = Count > 0 ? std::max(static_cast<int>(Area.bottom) / Count, Readable) : 0;
  const int Total = Count * S->ItemHeight;
  const bool Scrolls = Total > Area.bottom;
  ShowScrollBar(List, SB_VERT, Scrolls);
  GetClientRect(List, &Area);  // narrower by the scroll bar, when it shows
  const int Page = static_cast<int>(Area.bottom);
  // The one place where the offset is limited, so ScrollTo may be given a value past either end.
  // With a total of 380 and a page of 300 it stays within 0 to 80.
  S->ScrollTop = Scrolls ? std::clamp(S->ScrollTop, 0, Total - Page) : 0;
  if (Scrolls) {
    // The range includes its last value, hence Total - 1. With the page size set, Windows stops
    // the thumb at 379 - 300 + 1 = 80, the same limit as the clamp above.
    SCROLLINFO Info = {sizeof Info,
                       SIF_RANGE | SIF_PAGE | SIF_POS,
                       0,
                       Total - 1,
                       static_cast<UINT>(Page),
                       S->ScrollTop,
                       0};
    SetScrollInfo(List, SB_VERT, &Info, TRUE);
  }
  for (int i = 0; i < Count; ++i)
    MoveWindow(GetDlgItem(List, SelectionItemIdWin32(i)), 6, i * S->ItemHeight - S->ScrollTop,
               static_cast<int>(Area.right) - 8, S->ItemHeight, TRUE);
}

// Stores Top as it comes and lets PlaceItems limit it and move the buttons.
void ScrollTo(HWND List, int Top) {
  TSelectionState* S = StateOf(List);
  if (S == nullptr || Top == S->ScrollTop) return;
  S->ScrollTop = Top;
  PlaceItems(List);
  InvalidateRect(List, nullptr, TRUE);
}

LRESULT CALLBACK SelectionListProc(HWND List, UINT Message, WPARAM W, LPARAM L) {
  switch (Message) {
    case WM_COMMAND:
      // The items' clicks are the main window's to handle.
      return SendMessageW(GetParent(List), WM_COMMAND, W, L);
    case WM_VSCROLL: {
      TSelectionState* S = StateOf(List);
      SCROLLINFO Info = {sizeof Info, SIF_ALL, 0, 0, 0, 0, 0};
      GetScrollInfo(List, SB_VERT, &Info);
      const int Step = S != nullptr ? S->ItemHeight : 1;
      int Top = Info.nPos;
      switch (LOWORD(W)) {
        case SB_LINEUP:
          Top -= Step;
          break;
        case SB_LINEDOWN:
          Top += Step;
          break;
        case SB_PAGEUP:
          Top -= static_cast<int>(Info.nPage);
          break;
        case SB_PAGEDOWN:
          Top += static_cast<int>(Info.nPage);
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          // The full 32-bit position; the one packed into W has only 16 bits.
          Top = Info.nTrackPos;
          break;
        case SB_TOP:
          Top = 0;
          break;
        case SB_BOTTOM:
          // Past the last valid offset by nearly a page; PlaceItems brings it back.
          Top = Info.nMax;
          break;
        default:
          break;
      }
      ScrollTo(List, Top);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      TSelectionState* S = StateOf(List);
      // Three items per wheel notch of 120, upwards for a positive delta: with items of 20 pixels,
      // a delta of 240 lowers the offset by 120.
      if (S != nullptr)
        ScrollTo(List, S->ScrollTop - GET_WHEEL_DELTA_WPARAM(W) / WHEEL_DELTA * 3 * S->ItemHeight);
      return 0;
    }
    case WM_SIZE:
      PlaceItems(List);
      return 0;
    // The buttons are already destroyed when this message comes, so the state can go; the cleared
    // pointer keeps StateOf from returning freed memory.
    case WM_NCDESTROY:
      delete StateOf(List);
      SetWindowLongPtrW(List, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(List, Message, W, L);
}

}  // namespace

int SelectionItemIdWin32(int Index) {
  return SELECTIONITEMIDS + Index;
}

int SelectionItemIndexWin32(int ControlId) {
  const int Index = ControlId - SELECTIONITEMIDS;
  return Index >= 0 && Index < MAXSELECTIONITEMS ? Index : -1;
}

void CreateSelectionListWin32(void* MainWindow) {
  HINSTANCE Instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW Class = {};
  // A window class is registered once per process, so a later call finds it and skips this.
  if (!GetClassInfoExW(Instance, SELECTIONLISTCLASS, &Class)) {
    Class = {};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = SelectionListProc;
    Class.hInstance = Instance;
    Class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    Class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    Class.lpszClassName = SELECTIONLISTCLASS;
    if (RegisterClassExW(&Class) == 0) RaiseLastErrorWin32("Registering the selection list");
  }
  // Made without a size, which the layout below supplies. WS_EX_CONTROLPARENT lets the Tab key of
  // the dialog handling reach the buttons inside.
  HWND List = CreateChildWin32(static_cast<HWND>(MainWindow), SELECTIONLISTCLASS, "",
                               WS_VISIBLE | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, SELECTIONLISTID,
                               0, 0, 0, 0);
  // Attached before the layout, because PlaceItems does nothing without it.
  SetWindowLongPtrW(List, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new TSelectionState));
  LayOutSelectionListWin32(MainWindow);
}

void LayOutSelectionListWin32(void* MainWindow) {
  HWND Main = static_cast<HWND>(MainWindow);
  HWND List = ListOf(MainWindow);
  HWND Box = GetDlgItem(Main, MainWindowControlId("FunctionSelectionRadioGroup"));
  if (List == nullptr || Box == nullptr) return;
  RECT R = {};
  GetWindowRect(Box, &R);
  // GetWindowRect answers in screen coordinates, while a child is placed in its parent's client
  // coordinates; the 2 converts both corners of the rectangle.
  MapWindowPoints(HWND_DESKTOP, Main, reinterpret_cast<POINT*>(&R), 2);
  // Inside the box's frame, below its caption.
  SetWindowPos(List, HWND_TOP, R.left + 2, R.top + RADIOCAPTIONHEIGHT, R.right - R.left - 4,
               R.bottom - R.top - RADIOCAPTIONHEIGHT - 2, SWP_NOACTIVATE);
  PlaceItems(List);
}

void ShowSelectionItemsWin32(void* MainWindow, const std::vector<std::string>& Items,
                             int Selected) {
  HWND List = ListOf(MainWindow);
  TSelectionState* S = List != nullptr ? StateOf(List) : nullptr;
  if (S == nullptr) return;
  if (S->Items != Items) {
    // Runs over the old names, before they are replaced, because their count says which control
    // IDs exist.
    for (int i = 0; i < static_cast<int>(S->Items.size()); ++i)
      DestroyWindow(GetDlgItem(List, SelectionItemIdWin32(i)));
    S->Items = Items;
    S->Selected = -1;
    S->ScrollTop = 0;
    const int Count = std::min(static_cast<int>(Items.size()), MAXSELECTIONITEMS);
    S->Items.resize(static_cast<std::size_t>(Count));
    // WS_GROUP on the first button alone makes them one group: Tab enters it once and the arrow
    // keys move within it.
    for (int i = 0; i < Count; ++i)
      CreateChildWin32(List, L"BUTTON", Items[static_cast<std::size_t>(i)],
                       WS_VISIBLE | BS_RADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0), 0,
                       SelectionItemIdWin32(i), 0, 0, 0, 0);
    PlaceItems(List);
  }
  const int Count = static_cast<int>(S->Items.size());
  for (int i = 0; i < Count; ++i) {
    HWND Item = GetDlgItem(List, SelectionItemIdWin32(i));
    const WPARAM Check = i == Selected ? BST_CHECKED : BST_UNCHECKED;
    // Asked first, so a button that already shows the right state is sent no change.
    if (SendMessageW(Item, BM_GETCHECK, 0, 0) != static_cast<LRESULT>(Check))
      SendMessageW(Item, BM_SETCHECK, Check, 0);
  }
  if (Selected != S->Selected && Selected >= 0 && Selected < Count) {
    // The checked item in view: the "All" commands walk the list one kernel at a time.
    RECT Area = {};
    GetClientRect(List, &Area);
    // Scrolls no further than needed to show the whole item. With items of 20 pixels in an area of
    // 100, item 7 spans 140 to 160, so from offset 0 the list moves to 60; an item above the view
    // goes to its top edge.
    const int Top = Selected * S->ItemHeight;
    if (Top < S->ScrollTop)
      ScrollTo(List, Top);
    else if (Top + S->ItemHeight > S->ScrollTop + Area.bottom)
      ScrollTo(List, Top + S->ItemHeight - static_cast<int>(Area.bottom));
  }
  S->Selected = Selected;
}

}  // namespace trelvik
