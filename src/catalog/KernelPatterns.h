#pragma once
// --kernels: which kernels a run works on, with one meaning in the program and every tool.
// A pattern is a shell wildcard (fnmatch: *, ?, [...]) over the whole kernel name; a list is
// several separated by commas. A pattern that matches nothing is named, and the run goes on
// with the kernels the others matched; when none matched at all there is nothing to run.

#include <string>
#include <vector>

#include "registry/FunctionRegistry.h"

namespace trelvik {

// The patterns of one list, in its order; an empty part ("a,,b", "a,", "") is a pattern too,
// one that matches no kernel.
std::vector<std::string> SplitKernelPatterns(const std::string& List);

bool KernelPatternMatches(const std::string& Pattern, const std::string& Name);
// The shell wildcard Pattern over the whole of Text, as fnmatch reads it without flags.
bool WildcardMatches(const std::string& Pattern, const std::string& Text);

struct TKernelChoice {
  std::vector<TFunctionEntry> Kernels;  // those any pattern matched, in the order given
  std::vector<std::string> Unmatched;   // the patterns that matched none, in their order
  // "--kernels: \"<pattern>\" matches no kernel", one per entry of Unmatched.
  std::vector<std::string> Warnings() const;
};

// The kernels of Kernels that one of Patterns matches. No patterns choose every kernel.
TKernelChoice ChooseKernels(const std::vector<TFunctionEntry>& Kernels,
                            const std::vector<std::string>& Patterns);

// The error when no kernel matched at all: "No kernel matches --kernels=<patterns, joined>".
std::string NoKernelMatches(const std::vector<std::string>& Patterns);

}  // namespace trelvik
