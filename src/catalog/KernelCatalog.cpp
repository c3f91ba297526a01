/*
 * Merges the built-in kernels with those the runner and the plugin files report into one catalog.
 * The runner is asked first, and if it is rejected the catalog ends there with the built-in
 * kernels and one problem. A rejected plugin only adds a problem, and the other plugins are still
 * listed.
 */
#include "catalog/KernelCatalog.h"

#include <algorithm>

#include "base/FileSystem.h"
#include "runner/client/KernelRunner.h"
#include "runner/client/Plugins.h"

namespace trelvik {

TCatalogSources CatalogSourcesFromEnvironment() {
  TCatalogSources sources;
  sources.RunnerPath = DefaultRunnerPath();
  sources.Search = PluginSearchFromEnvironment(ProgramDirectory(ProgramFileName()));
  sources.Seconds = TRunnerLimits{}.ValidationSeconds;
  return sources;
}

std::vector<TFunctionEntry> BuiltInKernels() {
  std::vector<TFunctionEntry> kernels;
  for (const auto& module : BuiltInKernelModules())
    for (const TKernelExport& k : module) kernels.emplace_back(k.Name, k.Function);
  return kernels;
}

TKernelCatalog ListKernelCatalog(std::vector<TFunctionEntry> BuiltIn,
                                 const TCatalogSources& Sources) {
  TKernelCatalog catalog;
  catalog.Kernels = std::move(BuiltIn);
  const std::string runner = Sources.RunnerPath.empty() ? DefaultRunnerPath() : Sources.RunnerPath;
  const TPluginListing own = ListRunnerKernels(runner, Sources.Seconds);
  if (!own.Rejected.empty()) {
    catalog.Problems.push_back("The kernel runner " + runner + " " + own.Rejected);
    // RunnerKernels is still empty here, and no plugin has been looked for.
    return catalog;
  }
  std::vector<std::string> taken;
  for (TFunctionEntry& entry : catalog.Kernels) {
    // Recorded before the lookup, so a built-in name counts as taken for the plugins even when the
    // runner does not list it.
    taken.push_back(entry.FunctionName);
    const auto listed = std::find_if(own.Kernels.begin(), own.Kernels.end(),
                                     [&](const auto& k) { return k.Name == entry.FunctionName; });
    // Such a kernel stays in the catalog with the Digit it came with, but is left out of
    // RunnerKernels.
    if (listed == own.Kernels.end()) continue;
    entry.Digit = listed->Digit;
    catalog.RunnerKernels.push_back(listed->Name);
  }
  for (const TPluginListing& listing : ListPlugins(runner, FindPluginFiles(Sources.Search), taken,
                                                   Sources.Seconds, Sources.RequireConfinement)) {
    if (!listing.Rejected.empty()) {
      catalog.Problems.push_back(listing.File + ": " + listing.Rejected);
      continue;
    }
    for (const TPluginKernelInfo& k : listing.Kernels) {
      // A plugin kernel has no function pointer here; its entry names the file it comes from
      // instead.
      catalog.Kernels.emplace_back(k.Name, nullptr, listing.File, k.Digit);
      catalog.RunnerKernels.push_back(k.Name);
    }
  }
  return catalog;
}

}  // namespace trelvik
