/*
 * Checks a plug-in's module description step by step and copies its kernels into Plugin. The ABI
 * number is compared before the other fields are used, since their meaning depends on it, and the
 * count is bounded before the table is walked. The first check that fails sets Rejected and ends
 * the reading.
 */
#include "runner/process/PluginModule.h"

#include <algorithm>
#include <cstdint>

#include "runner/protocol/KernelNames.h"

namespace trelvik::runner {
namespace {

// The kernel ABI's function type and the program's are the same calling contract: four
// pointers to the blocks.
TIDCTFunction AsKernel(trelvik_idct_fn Function) {
  return reinterpret_cast<TIDCTFunction>(reinterpret_cast<void (*)()>(Function));
}

}  // namespace

void ReadPluginModule(const struct trelvik_kernel_module* Module,
                      const std::vector<std::string>& Taken, TPlugin& Plugin) {
  if (Module == nullptr) {
    Plugin.Rejected = "trelvik_kernel_module returned null";
    return;
  }
  if (Module->abi != TRELVIK_KERNEL_ABI) {
    Plugin.Rejected = "speaks kernel ABI " + std::to_string(Module->abi) + ", not " +
                      std::to_string(TRELVIK_KERNEL_ABI);
    return;
  }
  if (Module->count == 0 || Module->count > MaxPluginKernels) {
    Plugin.Rejected = "lists " + std::to_string(Module->count) + " kernels (1 to " +
                      std::to_string(MaxPluginKernels) + " are allowed)";
    return;
  }
  if (Module->kernels == nullptr) {
    Plugin.Rejected = "has no kernel table";
    return;
  }
  std::vector<std::string> names;
  for (uint32_t i = 0; i < Module->count; ++i) {
    const trelvik_kernel& k = Module->kernels[i];
    if (std::string problem = KernelNameProblem(k.name); !problem.empty()) {
      Plugin.Rejected = "kernel " + std::to_string(i) + " " + problem;
      return;
    }
    const std::string name = k.name;
    if (k.function == nullptr) {
      Plugin.Rejected = "kernel '" + name + "' has no function";
      return;
    }
    // The list names holds this module's earlier entries, so a table with one name twice is
    // refused at the second.
    if (std::find(Taken.begin(), Taken.end(), name) != Taken.end() ||
        std::find(names.begin(), names.end(), name) != names.end()) {
      Plugin.Rejected = "kernel name '" + name + "' is taken";
      return;
    }
    names.push_back(name);
    // Entries before a refused one stay in the list: a refusal at index 2 leaves two kernels, so
    // Rejected has to be looked at before a kernel is used.
    Plugin.Kernels.push_back({name, AsKernel(k.function)});
  }
}

}  // namespace trelvik::runner
