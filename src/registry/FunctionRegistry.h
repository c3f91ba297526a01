#pragma once
// The registry of kernels and the parsing of the conventional kernel names ("InverseDCT_"
// author "_" type "_" number "_" variant). Knows nothing of the window: the program's start-up
// and the tools fill it the same way.

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "idct/IDCTTypes.h"

namespace trelvik {

struct TFunctionEntry {
  // A built-in kernel is {name, function}; a plug-in's {name, nullptr, file, digit}.
  TFunctionEntry(std::string Name = {}, TIDCTFunction Function = nullptr, std::string Plugin = {},
                 char EntryDigit = 0)
      : FunctionName(std::move(Name)),
        FunctionPointer(Function),
        PluginFile(std::move(Plugin)),
        Digit(EntryDigit) {}

  std::string FunctionName;
  // The built-in kernel; null for a plug-in's, which only a runner process loads.
  TIDCTFunction FunctionPointer = nullptr;
  // The plug-in file that holds the kernel; empty for a built-in one.
  std::string PluginFile;
  // The entry address modulo 16 ('0'..'F') as the runner that calls the kernel reports it;
  // 0 until a runner said.
  char Digit = 0;
};

// The kernels known to a program: filled at start-up in module order, sorted once by window
// creation, then only read. The program's state holds one; each tool holds its own.
struct TFunctionRegistry {
  std::vector<TFunctionEntry> FunctionArray;

  // Appends one kernel; the window's TMainForm::RegisterFunction is this.
  void RegisterKernel(const std::string& FunctionName, TIDCTFunction FunctionPointer);
  // Registers a kernel module's export list in its order.
  void RegisterKernelModule(std::span<const TKernelExport> Kernels);

  void SwapEntries(int Index1, int Index2);
  // Three stable bubble passes: number, then type rank, then author (see the .cpp).
  void SortFunctionArray();
};

// The built-in kernel modules in the fixed registration order: reference, GMV, PQ, KW.
std::vector<std::span<const TKernelExport>> BuiltInKernelModules();

// Fields 2, 3 and 4 of a name; empty when the closing underscore is missing.
std::string GetAuthorName(const std::string& FunctionName);
std::string GetFunctionType(const std::string& FunctionName);
// The number field as a signed decimal integer; EConvertError naming the text otherwise.
int GetFunctionNumber(const std::string& FunctionName);

}  // namespace trelvik
