#include "runner/client/RunnerText.h"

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

}  // namespace trelvik
