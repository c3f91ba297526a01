#pragma once
// The main window's controls at their places, under the names of the controls they show: the
// one table every shell lays its window out from, so the Qt window and the Win32 window cannot
// drift apart. No toolkit here: plain numbers and texts.

#include <stdexcept>
#include <string_view>

namespace trelvik {

// The window's client area.
constexpr int CLIENTWIDTH = 948;
constexpr int CLIENTHEIGHT = 617;

// Tab stops of the report, in points from its left edge.
constexpr int REPORTTABSTOP1 = 130;
constexpr int REPORTTABSTOP2 = 180;

// Background of the alignment result box, a colour value stored blue-green-red.
constexpr unsigned ALIGNCHECKEDITCOLOR = 14811135;

// Height of the status bar along the client area's bottom edge.
constexpr int STATUSBARHEIGHT = 19;

// Where a result box's label stands above its box.
constexpr int RESULTLABELABOVE = 16;

// One control: its place in its parent's client area (the tool buttons' parent is Panel1,
// whose place is the window's top left), its caption, its label (result boxes: the text
// RESULTLABELABOVE pixels above them) and its hint, "" for none.
struct TControlPlace {
  const char* Name;
  int Left, Top, Width, Height;
  const char* Caption;
  const char* Label;
  const char* Hint;
};

inline constexpr TControlPlace MAINWINDOWPLACES[] = {
    {"Panel1", 0, 0, CLIENTWIDTH, 49, "", "", ""},
    {"SaveAsSpeedButton", 24, 16, 23, 22, "", "", "Save Results"},
    {"PrintSpeedButton", 56, 16, 23, 22, "", "", "Print Results"},
    {"AboutSpeedButton", 88, 16, 23, 22, "", "", ""},
    {"ValidateButton", 32, 86, 97, 33, "Validate", "", ""},
    {"BenchmarkButton", 32, 136, 97, 33, "Benchmark", "", ""},
    {"ShowErrorDialogCheckBox", 24, 192, 97, 17, "ShowErrorDialogCheckBox", "", ""},
    {"AlignCheckEdit", 8, 233, 146, 21, "", "", ""},
    {"AlignCheckButton", 40, 268, 75, 25, "Align Check", "", ""},
    {"ResultEdit", 24, 367, 121, 21, "", "", ""},
    {"FunctionSelectionRadioGroup", 160, 66, 297, 447, "Function Selection", "", ""},
    {"BitBtn1", 160, 544, 75, 25, "BitBtn1", "", ""},
    {"ReportRichEdit", 463, 73, 314, 440, "", "", ""},
    {"ClearButton", 464, 527, 75, 25, "Clear", "", ""},
    {"CleanButton", 464, 559, 75, 25, "Clean", "", ""},
    {"ValidateAllButton", 553, 525, 105, 49, "Validate All", "", ""},
    {"BenchmarkAllButton", 664, 525, 113, 49, "Benchmark All", "", ""},
    {"SpreadBench1Edit", 793, 71, 121, 21, "", "Benchmark 1", ""},
    {"SpreadBench2Edit", 793, 111, 121, 21, "", "Benchmark 2", ""},
    {"FunctionNameEdit", 793, 151, 144, 21, "", "Function Name", ""},
    {"MaxSpreadBenchPercentageEdit", 793, 191, 121, 21, "", "Max Spread [%]", ""},
    {"AlignSpreadBench1Edit", 792, 247, 121, 21, "", "Benchmark 1", ""},
    {"AlignSpreadBench2Edit", 792, 287, 121, 21, "", "Benchmark 2", ""},
    {"AlignMaxSpreadBenchPercentageEdit", 793, 327, 121, 21, "", "Alignment Max Spread", ""},
    {"AlignFunctionName1Edit", 793, 367, 144, 21, "", "Function Name 1", ""},
    {"AlignFunctionName2Edit", 793, 407, 144, 21, "", "Function Name 2", ""},
    {"BenchTestButton", 815, 439, 75, 25, "Bench Test", "", ""},
    {"CloseBitBtn", 865, 559, 75, 25, "&Close", "", ""},
    {"StatusBar1", 0, CLIENTHEIGHT - STATUSBARHEIGHT, CLIENTWIDTH, STATUSBARHEIGHT, "", "", ""},
};

// The report column's headings: a caption at its top left, sized by the shell to its text.
struct THeadingPlace {
  const char* Name;
  const char* Caption;
  int Left, Top;
};

inline constexpr THeadingPlace MAINWINDOWHEADINGS[] = {
    {"Label7", "Function Name", 463, 54},
    {"Label6", "Align", 632, 55},
    {"Label5", "Bench", 704, 55},
};

// A control's rectangle in its parent's client area.
struct TPlaceRect {
  int Left, Top, Width, Height;
};

// Where a control that stands at At when the client area has its own size stands when the
// client area is Width by Height: the list takes half of the extra width and the report the
// other half, both take all the extra height; the controls right of the report move right,
// those under the list move down; the panel and the status bar span the width.
constexpr TPlaceRect GrownPlace(std::string_view Name, TPlaceRect At, int Width, int Height) {
  constexpr int REPORTLEFT = 463;
  constexpr int RIGHTCOLUMNLEFT = 790;
  constexpr int LISTBOTTOM = 513;
  const int Dx = Width > CLIENTWIDTH ? Width - CLIENTWIDTH : 0;
  const int Dy = Height > CLIENTHEIGHT ? Height - CLIENTHEIGHT : 0;
  const int ListDx = Dx / 2;
  TPlaceRect R = At;
  if (Name == "FunctionSelectionRadioGroup") {
    R.Width += ListDx;
    R.Height += Dy;
  } else if (Name == "ReportRichEdit") {
    R.Left += ListDx;
    R.Width += Dx - ListDx;
    R.Height += Dy;
  } else if (Name == "Panel1") {
    R.Width += Dx;
  } else if (Name == "StatusBar1") {
    R.Top += Dy;
    R.Width += Dx;
  } else {
    if (At.Left >= RIGHTCOLUMNLEFT)
      R.Left += Dx;
    else if (At.Left >= REPORTLEFT)
      R.Left += ListDx;
    if (At.Top >= LISTBOTTOM) R.Top += Dy;
  }
  return R;
}

// The control of that name; a name the table does not hold is a fault of the shell that asks.
constexpr const TControlPlace& PlaceOf(std::string_view Name) {
  for (const TControlPlace& P : MAINWINDOWPLACES)
    if (Name == P.Name) return P;
  throw std::logic_error("no control of that name in the main window's table");
}

}  // namespace trelvik
