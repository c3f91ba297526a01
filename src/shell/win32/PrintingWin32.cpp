/*
 * Draws text lines on a GDI device, page by page. PrintLinesWin32 opens the job and loops over the
 * pages; DrawPageWin32 fills one page and hands back the index where the next begins, so that
 * index is all that one page passes to the next. Sizes in points become pixels through the
 * device's own resolution.
 */
#include "shell/win32/PrintingWin32.h"

#include <windows.h>

#include "base/Exceptions.h"
#include "base/Win32Text.h"

namespace trelvik {
namespace {

// The font at its size in points on Dc, whose own resolution decides the pixels.
HFONT FontFor(HDC Dc, const std::string& FontName, int FontSize) {
  // Negative, so that CreateFontW takes it as the character height without internal leading, as a
  // point size means: 10 points at 600 dpi give -83. A size of zero or less falls back to 8
  // points.
  const int Height = -MulDiv(FontSize > 0 ? FontSize : 8, GetDeviceCaps(Dc, LOGPIXELSY), 72);
  return CreateFontW(Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, WidenUtf8(FontName).c_str());
}

}  // namespace

std::size_t DrawPageWin32(HDC Dc, int PageHeight, const std::vector<std::string>& Lines,
                          std::size_t First, const std::string& FontName, int FontSize,
                          const std::vector<int>& TabStops) {
  HFONT Font = FontFor(Dc, FontName, FontSize);
  HGDIOBJ Old = SelectObject(Dc, Font);
  TEXTMETRICW Metrics = {};
  GetTextMetricsW(Dc, &Metrics);
  const int LineHeight = Metrics.tmHeight + Metrics.tmExternalLeading;
  // The tab stops from points to the device's pixels.
  std::vector<INT> Stops;
  for (int Points : TabStops) Stops.push_back(MulDiv(Points, GetDeviceCaps(Dc, LOGPIXELSX), 72));
  SetBkMode(Dc, TRANSPARENT);
  std::size_t i = First;
  // The first line is drawn even when it is taller than the page; otherwise the index would stay
  // at First and the loop in PrintLinesWin32 would never end. With lines of 100 pixels and a page
  // of 250, tops 0 and 100 fit and 200 does not.
  for (int Top = 0; i < Lines.size() && (i == First || Top + LineHeight <= PageHeight);
       ++i, Top += LineHeight) {
    const std::wstring Text = WidenUtf8(Lines[i]);
    TabbedTextOutW(Dc, 0, Top, Text.c_str(), static_cast<int>(Text.size()),
                   static_cast<int>(Stops.size()), Stops.empty() ? nullptr : Stops.data(), 0);
  }
  // The font has to leave Dc before it is deleted, since GDI does not delete a font that is still
  // selected.
  SelectObject(Dc, Old);
  DeleteObject(Font);
  return i;
}

void PrintLinesWin32(HDC Printer, const std::string& Title, const std::vector<std::string>& Lines,
                     const std::string& FontName, int FontSize, const std::vector<int>& TabStops) {
  const std::wstring Name = WidenUtf8(Title);
  DOCINFOW Document = {};
  Document.cbSize = sizeof Document;
  Document.lpszDocName = Name.c_str();
  if (StartDocW(Printer, &Document) <= 0)
    throw Exception("Printing \"" + Title + "\" failed: the printer cannot be opened");
  const int PageHeight = GetDeviceCaps(Printer, VERTRES);
  std::size_t Next = 0;
  // The test stands at the end, so an empty report still prints one blank page.
  do {
    if (StartPage(Printer) <= 0) {
      AbortDoc(Printer);
      throw Exception("Printing \"" + Title + "\" failed: the printer refused a page");
    }
    Next = DrawPageWin32(Printer, PageHeight, Lines, Next, FontName, FontSize, TabStops);
    if (EndPage(Printer) <= 0) {
      AbortDoc(Printer);
      throw Exception("Printing \"" + Title + "\" failed: the printer refused a page");
    }
  } while (Next < Lines.size());
  if (EndDoc(Printer) <= 0) throw Exception("Printing \"" + Title + "\" failed");
}

}  // namespace trelvik
