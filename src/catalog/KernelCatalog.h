#pragma once
// The kernels a run can choose from, as the program and every tool see them: the built-in
// kernels, and those of every plug-in found (PluginSearch.h) that loads in a runner. Each file
// is listed by a sandboxed runner (the asking process never loads a plug-in); a file that is
// refused, and a runner that cannot list, is a problem with its reason, and the rest stays.

#include <string>
#include <vector>

#include "catalog/PluginSearch.h"
#include "registry/FunctionRegistry.h"

namespace trelvik {

struct TCatalogSources {
  std::string RunnerPath;  // the runner that lists; empty: trelvik-runner beside the program
  TPluginSearch Search;
  double Seconds = 10;  // how long one runner may take to list a file
  // List no plug-in in a runner that cannot be confined: listing runs its constructors.
  bool RequireConfinement = true;
};
// The runner beside the program and the search of PluginSearchFromEnvironment.
TCatalogSources CatalogSourcesFromEnvironment();

struct TKernelCatalog {
  // The built-in kernels as given (with the entry digits the runner reports for them), then
  // the plug-ins' kernels in the order of their files; every PluginFile is absolute.
  std::vector<TFunctionEntry> Kernels;
  // The names the runner carries: the built-in kernels it lists and the accepted plug-ins'.
  std::vector<std::string> RunnerKernels;
  // "<file>: <reason>" for each refused plug-in, or "The kernel runner <path> <reason>" when
  // the runner cannot list even its own kernels (then no plug-in is listed either).
  std::vector<std::string> Problems;
};

// The built-in kernel modules' kernels in module order.
std::vector<TFunctionEntry> BuiltInKernels();

// BuiltIn (the kernels registered in this process, in their order) and what the runner lists.
TKernelCatalog ListKernelCatalog(std::vector<TFunctionEntry> BuiltIn,
                                 const TCatalogSources& Sources);

}  // namespace trelvik
