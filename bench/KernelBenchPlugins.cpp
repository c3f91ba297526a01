/*
 * Loads plug-in kernels from shared libraries into this process. LoadPluginKernels goes through
 * the files found on the path; LoadFile opens each, asks it for its kernel table and checks the
 * entries. A file is accepted whole or refused with a reason, and a refusal does not stop the
 * files after it. On a name clash the caller's names and earlier files win.
 */
#include "KernelBenchPlugins.h"

#include <dlfcn.h>
#include <trelvik/kernel.h>

#include <algorithm>

#include "catalog/PluginSearch.h"

namespace trelvik::bench {

namespace {

// The refusal text in LoadFile spells this limit out, so change both together.
constexpr uint32_t kMaxKernels = 1024;

// One file's kernels, or the reason it is refused.
std::string LoadFile(const std::string& File, std::vector<std::string>& Taken,
                     std::vector<TPluginKernel>& Kernels) {
  // Never closed: the kernels are called until the bench ends.
  void* Handle = dlopen(File.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (Handle == nullptr) {
    const char* Error = dlerror();
    return std::string("not a loadable library: ") + (Error != nullptr ? Error : "");
  }
  using TModuleFn = const struct trelvik_kernel_module* (*)();
  void* Symbol = dlsym(Handle, "trelvik_kernel_module");
  if (Symbol == nullptr) return "has no trelvik_kernel_module";
  const struct trelvik_kernel_module* Module = reinterpret_cast<TModuleFn>(Symbol)();
  if (Module == nullptr) return "trelvik_kernel_module returned null";
  // Checked before count and kernels are read, as another ABI may lay them out differently.
  if (Module->abi != TRELVIK_KERNEL_ABI)
    return "speaks kernel ABI " + std::to_string(Module->abi) + ", not " +
           std::to_string(TRELVIK_KERNEL_ABI);
  if (Module->count == 0 || Module->count > kMaxKernels || Module->kernels == nullptr)
    return "lists " + std::to_string(Module->count) + " kernels (1 to 1024 are allowed)";
  // Held back until the last entry passes, so a bad entry leaves Kernels untouched.
  std::vector<TPluginKernel> Found;
  for (uint32_t i = 0; i < Module->count; ++i) {
    const trelvik_kernel& K = Module->kernels[i];
    if (K.name == nullptr || K.name[0] == '\0')
      return "kernel " + std::to_string(i) + " has no name";
    if (K.function == nullptr) return "kernel '" + std::string(K.name) + "' has no function";
    // Taken grows as the loop runs, so a name listed twice in one file is refused too.
    if (std::find(Taken.begin(), Taken.end(), K.name) != Taken.end())
      return "kernel name '" + std::string(K.name) + "' is taken";
    Taken.push_back(K.name);
    Found.push_back(
        {K.name, reinterpret_cast<TIDCTFunction>(reinterpret_cast<void (*)()>(K.function))});
  }
  Kernels.insert(Kernels.end(), Found.begin(), Found.end());
  return "";
}

}  // namespace

std::vector<TPluginKernel> LoadPluginKernels(const std::string& KernelPath,
                                             std::vector<std::string> Taken,
                                             std::vector<std::string>& Problems) {
  TPluginSearch Search;
  Search.KernelPath = KernelPath;  // only what the path names, not the program's own folders
  std::vector<TPluginKernel> Kernels;
  for (const std::string& File : FindPluginFiles(Search)) {
    // A copy, so a refused file reserves no names: if it lists a, b, a, a later file may still use
    // a and b.
    std::vector<std::string> Names = Taken;
    const std::string Problem = LoadFile(File, Names, Kernels);
    if (Problem.empty())
      Taken = Names;
    else
      Problems.push_back(File + " " + Problem);
  }
  return Kernels;
}

}  // namespace trelvik::bench
