#pragma once
// The selection list of the Win32 window: one radio item per kernel inside the list's group
// box, as the Qt window has them. The items share the box's height as long as each stays
// readable; more kernels than that scroll inside the box. The items' clicks reach the main
// window as WM_COMMAND (BN_CLICKED) under SelectionItemIdWin32(Index); which item is checked is
// the form's to say, so clicking one checks nothing by itself.

#include <string>
#include <vector>

namespace trelvik {

// The control ID of the item at Index, and back: -1 for an ID that is no item's.
int SelectionItemIdWin32(int Index);
int SelectionItemIndexWin32(int ControlId);
// The control ID of the scrolling area that holds the items, inside the group box.
constexpr int SELECTIONLISTID = 3900;

// Makes the empty list inside the main window's group box.
void CreateSelectionListWin32(void* MainWindow);
// Shows Items, Selected checked (-1: none), and scrolls the checked item into view. The items
// are made anew only when the names changed.
void ShowSelectionItemsWin32(void* MainWindow, const std::vector<std::string>& Items, int Selected);
// Lays the list out again inside the group box where it now stands (after the window grew).
void LayOutSelectionListWin32(void* MainWindow);

}  // namespace trelvik
