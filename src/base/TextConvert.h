#pragma once
// Number texts as the report reads and writes them, in the user's decimal separator.

#include <string>

namespace trelvik {

// A decimal number: optional sign, digits with at most one decimal separator, optional
// exponent; blanks around it are allowed. False for anything else, including an empty text.
bool TryStrToFloat(const std::string& Text, double& Value);
// The same, raising EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(const std::string& Text);
// Fixed notation with Digits decimals, the user's decimal separator ("%.1f" and the like).
std::string FormatFixed(double Value, int Digits);

// Delphi-style text pieces: Copy with 1-based start and a clamped count.
std::string Copy(const std::string& Text, int Start, int Count);

}  // namespace trelvik
