#include "results/MachineInfo.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace trelvik {
namespace {

bool Has(const std::vector<std::string>& Names, const std::string& Name) {
  return std::find(Names.begin(), Names.end(), Name) != Names.end();
}

TEST(MachineInfoTest, EveryFeatureBitSetIsNamedOnce) {
  std::map<uint32_t, TRegisters> Leaves = {
      {0, {7, 0, 0, 0}},
      // EDX: fpu (0), reserved 10, sse2 (26); ECX: pni (0), reserved 16, avx (28).
      {1, {0, 0, (1u << 0) | (1u << 16) | (1u << 28), (1u << 0) | (1u << 10) | (1u << 26)}},
      // EBX: avx2 (5); ECX: bit 15 has no name; EDX: md_clear (10).
      {7, {0, 1u << 5, 1u << 15, 1u << 10}},
      {0x80000000, {0x80000007, 0, 0, 0}},
      // EDX repeats fpu (0) from leaf 1 and adds syscall (11) and lm (29); ECX: lahf_lm (0).
      {0x80000001, {0, 0, 1u << 0, (1u << 0) | (1u << 11) | (1u << 29)}},
      {0x80000007, {0, 0, 0, 1u << 8}},
  };
  const std::vector<std::string> Names =
      CpuidFeatureNames([&](uint32_t Leaf) { return Leaves[Leaf]; });
  const std::vector<std::string> Expected = {
      "fpu",          "cpuid_1_edx_10", "sse2",     "pni",     "cpuid_1_ecx_16", "avx",
      "avx2",         "cpuid_7_ecx_15", "md_clear", "lahf_lm", "syscall",        "lm",
      "invariant_tsc"};
  EXPECT_EQ(Names, Expected);

  // A processor without leaf 7 or extended leaves reports leaf 1 alone.
  Leaves = {{0, {1, 0, 0, 0}}, {1, {0, 0, 0, 1u << 23}}, {0x80000000, {0, 0, 0, 0}}};
  EXPECT_EQ(CpuidFeatureNames([&](uint32_t Leaf) { return Leaves[Leaf]; }),
            std::vector<std::string>{"mmx"});
}

TEST(MachineInfoTest, ThisMachineIsDescribedFromItsOwnQueries) {
  const TMachineInfo M = DescribeMachine();
  char Host[256] = {};
  ASSERT_EQ(gethostname(Host, sizeof Host - 1), 0);
  EXPECT_EQ(M.HostName, Host);
  utsname U{};
  ASSERT_EQ(uname(&U), 0);
  EXPECT_EQ(M.KernelVersion, U.release);
  EXPECT_EQ(M.Architecture, U.machine);
  EXPECT_EQ(M.Cpu.VendorId.size(), 12u);
  // Every x86-64 processor has these, as features and as extensions the program may use.
  EXPECT_TRUE(Has(M.Cpu.Features, "fpu"));
  EXPECT_TRUE(Has(M.Cpu.Features, "sse2"));
  EXPECT_TRUE(Has(M.Cpu.Features, "lm"));
  EXPECT_TRUE(Has(M.Cpu.InstructionSupport, "SSE2"));
  EXPECT_EQ(M.Cpu.Stepping, static_cast<int>(M.Cpu.Signature & 0xF));
  EXPECT_GE(M.Cpu.LogicalCpus, 1);
  EXPECT_GE(M.Cpu.Cores, 1);
  EXPECT_GT(M.Cpu.ClockMHz, 0);
  EXPECT_FALSE(M.OS.empty());
}

TEST(MachineInfoTest, TheBuildIsNamed) {
  const TBuildInfo B = DescribeBuild();
  EXPECT_FALSE(B.Compiler.empty());
  EXPECT_EQ(B.CompilerSettings.size(), 8u);  // "R- Q- O+"
  EXPECT_EQ(B.BuildType, TRELVIK_TEST_BUILD_TYPE);
}

}  // namespace
}  // namespace trelvik
