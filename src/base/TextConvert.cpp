/*
 * Converts between text and doubles with the decimal separator of the current C locale, and cuts
 * pieces out of strings. Parsing checks the whole text by hand before strtod converts it, because
 * strtod alone would also take forms such as "inf" or hexadecimal.
 */
#include "base/TextConvert.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/Exceptions.h"

namespace trelvik {
namespace {

char DecimalSeparator() {
  const lconv* conv = std::localeconv();
  return conv && conv->decimal_point && conv->decimal_point[0] ? conv->decimal_point[0] : '.';
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool TryStrToFloat(const std::string& Text, double& Value) {
  size_t b = 0, e = Text.size();
  while (b < e && IsBlank(Text[b])) ++b;
  while (e > b && IsBlank(Text[e - 1])) --e;
  const char sep = DecimalSeparator();
  size_t i = b;
  if (i < e && (Text[i] == '+' || Text[i] == '-')) ++i;
  // Counts digits on both sides of the separator together, so with "." as separator "5." and ".5"
  // pass while "." alone fails.
  size_t digits = 0;
  while (i < e && IsDigit(Text[i])) ++i, ++digits;
  if (i < e && Text[i] == sep) {
    ++i;
    while (i < e && IsDigit(Text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < e && (Text[i] == 'e' || Text[i] == 'E')) {
    ++i;
    if (i < e && (Text[i] == '+' || Text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < e && IsDigit(Text[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != e) return false;
  // strtod reads the separator of the current numeric locale, the one checked above.
  std::string number = Text.substr(b, e - b);
  char* end = nullptr;
  double v = std::strtod(number.c_str(), &end);
  // A number too large for a double, such as "1e999", comes back infinite and is refused, leaving
  // Value as it was.
  if (end != number.c_str() + number.size() || !std::isfinite(v)) return false;
  Value = v;
  return true;
}

double StrToFloat(const std::string& Text) {
  double value = 0;
  if (!TryStrToFloat(Text, value)) {
    throw EConvertError("'" + Text + "' is not a valid floating point value");
  }
  return value;
}

std::string FormatFixed(double Value, int Digits) {
  // Room for the largest double in fixed notation with up to 20 decimals.
  char buffer[352];
  const int decimals = Digits < 0 ? 0 : (Digits > 20 ? 20 : Digits);
  const int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, Value);
  return n < 0 ? std::string() : std::string(buffer);
}

std::string Copy(const std::string& Text, int Start, int Count) {
  const int length = static_cast<int>(Text.size());
  if (Start < 1) Start = 1;
  if (Count <= 0 || Start > length) return {};
  // Of "abcdef" from 5, a Count of 10 becomes 6 - 5 + 1 = 2 and gives "ef". Comparing with the
  // remaining length avoids adding Start and Count, which could overflow.
  if (Count > length - Start + 1) Count = length - Start + 1;
  return Text.substr(static_cast<size_t>(Start - 1), static_cast<size_t>(Count));
}

}  // namespace trelvik
