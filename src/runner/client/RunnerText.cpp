/*
 * Turns raw bytes from a runner into text fit to show. RunnerReason and FaultPlace both pass their
 * input through Sanitized first, then compare or parse only the cleaned copy, so a byte replaced
 * by '?' can also make a known text fail to match.
 */
#include "runner/client/RunnerText.h"

#include <cctype>

#include "runner/protocol/RunnerProtocol.h"
#include "validation/Validation.h"

namespace trelvik {

using namespace runner;

std::string RunnerReason(const char* Text, size_t Size) {
  const std::string text = Sanitized(Text, Size);
  for (const char* known : CallViolationTexts)
    if (text == known) return text + ADVISORYCHECKNOTE;
  for (const char* known : RunnerReasonTexts)
    if (text == known) return text.rfind("changed ", 0) == 0 ? text + ADVISORYCHECKNOTE : text;
  // The cut at 100 characters includes the prefix itself.
  if (text.rfind(RaisedAnErrorPrefix, 0) == 0) return text.substr(0, 100);
  return "failed (the kernel runner says: " + text.substr(0, 80) + ")";
}

std::string Sanitized(const char* Text, size_t Size) {
  std::string out;
  for (size_t i = 0; i < Size && Text[i] != '\0'; ++i) {
    const char c = Text[i];
    out += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return out;
}

std::string FaultPlace(const TFaultRecord& Fault) {
  const std::string where = Sanitized(Fault.Where, sizeof Fault.Where);
  const size_t plus = where.rfind("+0x");
  // For "mod.ko+0x1f" plus is 6 and the digits start at 9. Nothing before the "+0x", or nothing
  // after it, gives an empty result.
  if (plus == std::string::npos || plus == 0 || plus + 3 == where.size()) return {};
  for (size_t i = 0; i < plus; ++i) {
    const char c = where[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-' &&
        c != '+')
      return {};
  }
  for (size_t i = plus + 3; i < where.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(where[i]))) return {};
  return where;
}

}  // namespace trelvik
