// Plug-ins refused at start-up: the window shows them in one box and opens all the same.

#include "ShellTestSupport.h"
#include "app/Startup.h"

namespace trelvik::test {
namespace {

using StartupProblemsTest = ShellFixture;

TEST_F(StartupProblemsTest, EveryRefusedPluginIsListedInOneBoxAndTheWindowStillOpens) {
  const int Kernels = Form->FunctionSelectionRadioGroup.Count();
  ASSERT_TRUE(Platform->Errors.empty());
  State->StartupProblems = {"/k/a.so: has no trelvik_kernel_module",
                            "/k/b.so: crashed while loading: killed by SIGSEGV"};
  DestroyWindow();
  CreateWindow();
  EXPECT_EQ(Platform->Errors,
            (std::vector<std::string>{"Not loaded:\n/k/a.so: has no trelvik_kernel_module\n"
                                      "/k/b.so: crashed while loading: killed by SIGSEGV"}));
  EXPECT_TRUE(Window->isVisible());
  EXPECT_EQ(Form->FunctionSelectionRadioGroup.Count(), Kernels);
}

}  // namespace
}  // namespace trelvik::test
