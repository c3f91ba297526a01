/*
 * Puts a kernel name through one test after another and returns the text for the first that fails,
 * or an empty string when none does.
 */
#include <cctype>
#include <cstring>

#include "base/Exceptions.h"
#include "registry/FunctionRegistry.h"
#include "runner/protocol/KernelNames.h"

namespace trelvik::runner {

std::string KernelNameProblem(const char* Name) {
  if (Name == nullptr) return "has no name";
  // Reading stops one character past the limit, so 201 means too long however far the text runs.
  const size_t length = strnlen(Name, MaxKernelName + 1);
  if (length == 0 || length > MaxKernelName) return "has a name that is empty or too long";
  for (size_t i = 0; i < length; ++i)
    if (Name[i] < 0x21 || Name[i] > 0x7E)
      return "has a name that is not printable text without spaces";
  for (size_t i = 0; i < length; ++i) {
    const char c = Name[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::strchr("_.+-", c) == nullptr)
      return "has a name with characters other than letters, digits and _ . + -";
  }
  // The messages from here on quote the name, which is left until its characters have been
  // checked.
  const std::string name(Name, length);
  if (GetAuthorName(name).empty() || GetFunctionType(name).empty())
    return "'" + name + "' does not follow InverseDCT_<author>_<type>_<number>_<variant>";
  try {
    GetFunctionNumber(name);
  } catch (const Exception& e) {
    return "'" + name +
           "' does not follow InverseDCT_<author>_<type>_<number>_<variant>: " + e.Message();
  }
  return {};
}

}  // namespace trelvik::runner
