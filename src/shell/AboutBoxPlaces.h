#pragma once
// The About box's controls at their places, the one table both shells lay the box out from.
// The product name and the date sit in Panel1, at places in its client area.

#include "shell/MainWindowPlaces.h"

namespace trelvik {

constexpr int ABOUTBOXWIDTH = 227;
constexpr int ABOUTBOXHEIGHT = 233;
constexpr const char* ABOUTBOXCAPTION = "About";

// The product name's height is the shell's (a line of its font); the date is sized to its text.
inline constexpr TControlPlace ABOUTBOXPLACES[] = {
    {"Panel1", 8, 8, 209, 177, "", "", ""},
    {"ProgramIcon", 8, 8, 65, 57, "", "", ""},
    {"ProductName", 8, 72, 193, 0, "Product Name: Trelvik", "", ""},
    {"Copyright", 8, 152, 0, 0, "Date: 28/4-2007", "", ""},
    {"OKButton", 71, 196, 75, 25, "OK", "", ""},
};

constexpr const TControlPlace& AboutBoxPlaceOf(std::string_view Name) {
  for (const TControlPlace& P : ABOUTBOXPLACES)
    if (Name == P.Name) return P;
  throw std::logic_error("no control of that name in the About box's table");
}

}  // namespace trelvik
