#include "catalog/KernelCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "runner/client/KernelRunner.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

TCatalogSources Sources(const std::string& KernelPath, const std::string& CurrentDir = {}) {
  TCatalogSources s;
  s.RunnerPath = TRELVIK_PROGRAM_RUNNER;
  s.Search.KernelPath = KernelPath;
  s.Search.CurrentDir = CurrentDir;
  s.Seconds = 5;
  return s;
}

const TFunctionEntry* Find(const TKernelCatalog& Catalog, const std::string& Name) {
  for (const TFunctionEntry& e : Catalog.Kernels)
    if (e.FunctionName == Name) return &e;
  return nullptr;
}

// The README's "TRELVIK_KERNEL_PATH=./mykernel.so": the plug-in is listed, and a job runner,
// which starts in a private folder, loads it from the path the catalog keeps.
TEST(KernelCatalogTest, ARelativePluginPathReachesTheRunnerAbsolute) {
  const TKernelCatalog catalog =
      ListKernelCatalog(BuiltInKernels(), Sources("./good.so", TRELVIK_TEST_PLUGINS));
  EXPECT_TRUE(catalog.Problems.empty()) << catalog.Problems.front();
  const TFunctionEntry* plugin = Find(catalog, "InverseDCT_Plugin_Pas_1_a");
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->PluginFile, (fs::path(TRELVIK_TEST_PLUGINS) / "good.so").string());
  EXPECT_NE(plugin->Digit, 0);

  const TTestDataArray none;
  TRunnerData data(none, none);
  TRunnerOptions options;
  options.RunnerPath = TRELVIK_PROGRAM_RUNNER;
  options.KernelName = plugin->FunctionName;
  options.PluginFile = plugin->PluginFile;
  TKernelRunner runner(data, options);
  EXPECT_EQ(runner.Digit(), plugin->Digit);
  EXPECT_EQ(runner.Failed(), "");
}

// Every built-in kernel keeps its place and gets the runner's digit; a refused file is a
// problem with its reason, and the runner carries the rest.
TEST(KernelCatalogTest, BuiltInKernelsFirstAndARefusedPluginIsAProblem) {
  const std::string plugins = TRELVIK_TEST_PLUGINS;
  const TKernelCatalog catalog =
      ListKernelCatalog(BuiltInKernels(), Sources(plugins + "/taken.so:" + plugins + "/good.so"));
  const std::vector<TFunctionEntry> builtIn = BuiltInKernels();
  ASSERT_EQ(catalog.Kernels.size(), builtIn.size() + 1);
  for (size_t i = 0; i < builtIn.size(); ++i) {
    EXPECT_EQ(catalog.Kernels[i].FunctionName, builtIn[i].FunctionName);
    EXPECT_EQ(catalog.Kernels[i].FunctionPointer, builtIn[i].FunctionPointer);
    EXPECT_NE(catalog.Kernels[i].Digit, 0) << builtIn[i].FunctionName;
  }
  EXPECT_EQ(catalog.Kernels.back().FunctionName, "InverseDCT_Plugin_Pas_1_a");
  EXPECT_EQ(catalog.Problems,
            std::vector<std::string>{plugins +
                                     "/taken.so: kernel name 'InverseDCT_Ref_Pas_1_a' is taken"});
  std::vector<std::string> names;
  for (const TFunctionEntry& e : catalog.Kernels) names.push_back(e.FunctionName);
  EXPECT_EQ(catalog.RunnerKernels, names);
}

// No runner to ask: the built-in kernels stay, without digits, no plug-in is listed, and the
// problem says why.
TEST(KernelCatalogTest, ARunnerThatCannotListLeavesTheBuiltInKernels) {
  TCatalogSources sources = Sources(std::string(TRELVIK_TEST_PLUGINS) + "/good.so");
  sources.RunnerPath = "/nonexistent/trelvik-runner";
  const TKernelCatalog catalog = ListKernelCatalog(BuiltInKernels(), sources);
  EXPECT_EQ(catalog.Kernels.size(), BuiltInKernels().size());
  EXPECT_TRUE(catalog.RunnerKernels.empty());
  ASSERT_EQ(catalog.Problems.size(), 1u);
  EXPECT_EQ(catalog.Problems[0].rfind("The kernel runner /nonexistent/trelvik-runner cannot be "
                                      "listed: the kernel runner did not start: ",
                                      0),
            0u)
      << catalog.Problems[0];
}

}  // namespace
}  // namespace trelvik
