#pragma once
// Text from results files made safe for where it is shown. Kernel names, reasons and paths
// come from other people's plug-ins and machines: none of it may add markup, a table cell, a
// heading or a link.

#include <string>

namespace trelvik {

// The Content-Security-Policy of every page made from results: nothing fetched, nothing run.
inline constexpr const char* RESULTSPAGEPOLICY = "default-src 'none'; style-src 'unsafe-inline'";

// For HTML element content and quoted attribute values.
std::string HtmlEscape(const std::string& Text);
// For one cell of a Markdown table: the pipe, Markdown's emphasis, code and link characters
// and the backslash escaped; markup as HTML entities; a line break or any other control
// character shown as \n, \r, \t or \xHH so a cell stays on its line.
std::string MarkdownEscape(const std::string& Text);

}  // namespace trelvik
