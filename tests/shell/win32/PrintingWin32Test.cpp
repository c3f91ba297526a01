// The printed report: its fields at the tab stops, its pages, and no printer as the error the
// user is shown.

#include <windows.h>
// After windows.h, which it builds on.
#include <gtest/gtest.h>
#include <winspool.h>

#include <string>
#include <vector>

#include "ScreenWin32.h"
#include "shell/win32/PlatformWin32.h"
#include "shell/win32/PrintingWin32.h"

namespace trelvik::test {
namespace {

// A white page of Width by Height pixels at the screen's resolution, to draw on and read back.
class TPage {
 public:
  TPage(int Width, int Height) : FWidth(Width), FHeight(Height) {
    HDC Screen = GetDC(nullptr);
    FDc = CreateCompatibleDC(Screen);
    FBitmap = CreateCompatibleBitmap(Screen, Width, Height);
    ReleaseDC(nullptr, Screen);
    FOld = SelectObject(FDc, FBitmap);
    Clear();
  }
  ~TPage() {
    SelectObject(FDc, FOld);
    DeleteObject(FBitmap);
    DeleteDC(FDc);
  }
  HDC Dc() const { return FDc; }
  void Clear() {
    RECT All = {0, 0, FWidth, FHeight};
    FillRect(FDc, &All, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  bool Inked(int X, int Y) const { return (GetPixel(FDc, X, Y) & 0xFFFFFF) != 0xFFFFFF; }
  // The first inked column at or right of From between rows Top and Bottom; -1 for none.
  int FirstInkedColumn(int From, int Top, int Bottom) const {
    for (int X = From; X < FWidth; ++X)
      for (int Y = Top; Y < Bottom; ++Y)
        if (Inked(X, Y)) return X;
    return -1;
  }
  int LowestInkedRow() const {
    for (int Y = FHeight - 1; Y >= 0; --Y)
      for (int X = 0; X < FWidth; ++X)
        if (Inked(X, Y)) return Y;
    return -1;
  }

 private:
  int FWidth, FHeight;
  HDC FDc;
  HBITMAP FBitmap;
  HGDIOBJ FOld;
};

const std::vector<int> TABSTOPS = {130, 180};

TEST(PrintingWin32Test, EachFieldStandsAtItsTabStop) {
  TPage Page(600, 40);
  DrawPageWin32(Page.Dc(), 40, {"K\t0\tPassed"}, 0, "MS Sans Serif", 8, TABSTOPS);
  const int PixelsPerInch = GetDeviceCaps(Page.Dc(), LOGPIXELSX);
  const int Stop1 = MulDiv(130, PixelsPerInch, 72), Stop2 = MulDiv(180, PixelsPerInch, 72);
  EXPECT_LT(Page.FirstInkedColumn(0, 0, 40), 4) << "the name starts at the page's left edge";
  const int Digit = Page.FirstInkedColumn(20, 0, 40);
  EXPECT_GE(Digit, Stop1);
  EXPECT_LT(Digit, Stop1 + 4);
  const int Verdict = Page.FirstInkedColumn(Digit + 8, 0, 40);
  EXPECT_GE(Verdict, Stop2);
  EXPECT_LT(Verdict, Stop2 + 4);
}

TEST(PrintingWin32Test, LinesRunOverAsManyPagesAsTheyNeedAndEachPageHoldsItsOwn) {
  std::vector<std::string> Lines;
  for (int i = 0; i < 100; ++i)
    Lines.push_back("InverseDCT_GMV_Pas_" + std::to_string(i) + "\t0\t1234");
  constexpr int PageHeight = 200;
  TPage Page(600, PageHeight + 50);
  std::size_t Next = 0;
  int Pages = 0;
  while (Next < Lines.size() && Pages < 100) {
    Page.Clear();
    const std::size_t After =
        DrawPageWin32(Page.Dc(), PageHeight, Lines, Next, "MS Sans Serif", 8, TABSTOPS);
    ASSERT_GT(After, Next);
    // Nothing spills below the page.
    EXPECT_LT(Page.LowestInkedRow(), PageHeight);
    Next = After;
    ++Pages;
  }
  EXPECT_EQ(Next, Lines.size());
  EXPECT_GT(Pages, 1);
  EXPECT_LT(Pages, 20);
  // A page lower than a line still takes one, so printing always ends.
  EXPECT_EQ(DrawPageWin32(Page.Dc(), 1, Lines, 7, "MS Sans Serif", 8, TABSTOPS), 8u);
}

TEST(PrintingWin32Test, WithoutAPrinterPrintIsTheErrorTheUserIsShown) {
  DWORD Needed = 0, Count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &Needed,
                &Count);
  if (Needed > 0) GTEST_SKIP() << "this machine has a printer";
  TRecordedDialogs Console;
  TWin32Platform Platform(Console);
  try {
    Platform.Print("IDCT Benchmark Results", {"K\t0\tPassed"}, "MS Sans Serif", 8, TABSTOPS);
    FAIL() << "printed without a printer";
  } catch (const std::exception& Error) {
    EXPECT_STREQ(Error.what(),
                 "There is no default printer: \"IDCT Benchmark Results\" cannot be printed. Set "
                 "up a printer and make it the default.");
  }
}

}  // namespace
}  // namespace trelvik::test
