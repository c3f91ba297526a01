#pragma once
// The report on paper with GDI: the lines in the report's font, each field after a tab at the
// next tab stop, over as many pages as they need. Handles are the system's own types, declared
// here only by name: only the Win32 files include the system's headers.

#include <cstddef>
#include <string>
#include <vector>

struct HDC__;

namespace trelvik {

// Prints Lines on the printer Printer as one job named Title. Raises an error when the printer
// refuses the job or a page.
void PrintLinesWin32(HDC__* Printer, const std::string& Title,
                     const std::vector<std::string>& Lines, const std::string& FontName,
                     int FontSize, const std::vector<int>& TabStops);

// Draws the lines from First on one page of Dc that is PageHeight device pixels tall, at the
// page's top left; returns the index after the last line drawn (at least one per page).
std::size_t DrawPageWin32(HDC__* Dc, int PageHeight, const std::vector<std::string>& Lines,
                          std::size_t First, const std::string& FontName, int FontSize,
                          const std::vector<int>& TabStops);

}  // namespace trelvik
