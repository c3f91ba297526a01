#include "catalog/KernelPatterns.h"

#include <fnmatch.h>

namespace trelvik {

std::vector<std::string> SplitKernelPatterns(const std::string& List) {
  std::vector<std::string> patterns;
  size_t start = 0;
  for (;;) {
    const size_t comma = List.find(',', start);
    patterns.push_back(List.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return patterns;
}

bool KernelPatternMatches(const std::string& Pattern, const std::string& Name) {
  return !Pattern.empty() && fnmatch(Pattern.c_str(), Name.c_str(), 0) == 0;
}

std::vector<std::string> TKernelChoice::Warnings() const {
  std::vector<std::string> lines;
  for (const std::string& pattern : Unmatched)
    lines.push_back("--kernels: \"" + pattern + "\" matches no kernel");
  return lines;
}

TKernelChoice ChooseKernels(const std::vector<TFunctionEntry>& Kernels,
                            const std::vector<std::string>& Patterns) {
  TKernelChoice choice;
  if (Patterns.empty()) {
    choice.Kernels = Kernels;
    return choice;
  }
  std::vector<bool> taken(Kernels.size(), false);
  for (const std::string& pattern : Patterns) {
    bool any = false;
    for (size_t i = 0; i < Kernels.size(); ++i) {
      if (!KernelPatternMatches(pattern, Kernels[i].FunctionName)) continue;
      taken[i] = true;
      any = true;
    }
    if (!any) choice.Unmatched.push_back(pattern);
  }
  for (size_t i = 0; i < Kernels.size(); ++i)
    if (taken[i]) choice.Kernels.push_back(Kernels[i]);
  return choice;
}

std::string NoKernelMatches(const std::vector<std::string>& Patterns) {
  std::string joined;
  for (size_t i = 0; i < Patterns.size(); ++i) joined += (i ? "," : "") + Patterns[i];
  return "No kernel matches --kernels=" + joined;
}

}  // namespace trelvik
