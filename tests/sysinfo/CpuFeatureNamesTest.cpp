#include "sysinfo/CpuFeatureNames.h"

#include <gtest/gtest.h>

#include <map>

namespace trelvik {
namespace {

// Moved here from tests/results/MachineInfoTest.cpp with the names themselves.
TEST(CpuFeatureNamesTest, EveryFeatureBitSetIsNamedOnce) {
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

}  // namespace
}  // namespace trelvik
