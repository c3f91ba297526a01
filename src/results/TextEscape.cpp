/*
 * Escapes text byte by byte in a single pass, so the ampersand of an entity just written is not
 * escaped again. MarkdownEscape handles control characters first, then the characters that need a
 * backslash. What is left goes through the same HTML escaping that HtmlEscape applies to
 * everything.
 */
#include "results/TextEscape.h"

#include <cstdio>

namespace trelvik {
namespace {

// One character as HTML text: the markup characters as entities.
void AppendHtmlEscaped(std::string& Out, char Ch) {
  switch (Ch) {
    case '&':
      Out += "&amp;";
      break;
    case '<':
      Out += "&lt;";
      break;
    case '>':
      Out += "&gt;";
      break;
    case '"':
      Out += "&quot;";
      break;
    case '\'':
      Out += "&#39;";
      break;
    default:
      Out += Ch;
  }
}

std::string ControlText(unsigned char Ch) {
  switch (Ch) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default: {
      char Text[8];
      std::snprintf(Text, sizeof Text, "\\x%02x", Ch);
      return Text;
    }
  }
}

}  // namespace

std::string HtmlEscape(const std::string& Text) {
  std::string Out;
  for (const char Ch : Text) AppendHtmlEscaped(Out, Ch);
  return Out;
}

std::string MarkdownEscape(const std::string& Text) {
  std::string Out;
  for (const char Ch : Text) {
    const auto U = static_cast<unsigned char>(Ch);
    // Bytes from 0x80 up are not controls here, so UTF-8 letters stay whole; byte 0x1b becomes the
    // four characters \x1b.
    if (U < 0x20 || U == 0x7f) {
      Out += ControlText(U);
      continue;
    }
    switch (Ch) {
      case '|':
      case '\\':
      case '*':
      case '_':
      case '`':
      case '[':
      case ']':
      case '~':
      case '#':
        Out += '\\';
        Out += Ch;
        break;
      default:
        AppendHtmlEscaped(Out, Ch);
    }
  }
  return Out;
}

}  // namespace trelvik
