// Every built-in kernel computes, in this build, the very samples the Linux build computes on
// the conformance blocks: the Linux build's digests are in the file named by
// TRELVIK_LINUX_KERNEL_DIGESTS.

#include "KernelDigests.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "accuracy/ConformanceBlocks.h"

namespace trelvik::testing {
namespace {

// Gives the first entry of that name, or null. The pointer leads into Digests, so the vector must
// outlive it unchanged.
const TKernelDigest* Find(const std::vector<TKernelDigest>& Digests, const std::string& Name) {
  for (const TKernelDigest& D : Digests)
    if (D.Name == Name) return &D;
  return nullptr;
}

TEST(KernelDigestsTest, EveryBuiltInKernelComputesTheLinuxBuildsSamples) {
  std::ifstream File(TRELVIK_LINUX_KERNEL_DIGESTS, std::ios::binary);
  ASSERT_TRUE(File) << "No " << TRELVIK_LINUX_KERNEL_DIGESTS
                    << ": make it with the Linux build (cmake --build build --target "
                       "kernel-digests), as ./dev.sh windows does";
  std::stringstream Text;
  Text << File.rdbuf();
  const std::vector<TKernelDigest> Linux = ReadKernelDigests(Text.str());
  const std::vector<TKernelDigest> Own = KernelDigests(CONFORMANCEBLOCKS);

  const TKernelDigest* LinuxBlocks = Find(Linux, KERNELDIGESTBLOCKS);
  ASSERT_NE(LinuxBlocks, nullptr) << "the Linux build's file has no line for the blocks";
  // The front entry is the blocks' own, which KernelDigests adds before any kernel's. A mismatch
  // ends the test here, as every kernel would otherwise be compared on different inputs.
  ASSERT_EQ(Own.front().Sha256, LinuxBlocks->Sha256)
      << "the generator drew other blocks than on Linux; no kernel can be compared";
  // Failures in this loop do not stop it, so one run names every kernel that differs or is absent
  // from the file.
  for (const TKernelDigest& D : Own) {
    const TKernelDigest* L = Find(Linux, D.Name);
    if (L == nullptr)
      ADD_FAILURE() << D.Name << " is not in the Linux build's digests";
    else
      EXPECT_EQ(D.Sha256, L->Sha256) << D.Name << " computes other samples than on Linux";
  }
  // The loop above looks up only names this build has; this one goes the other way, so a kernel
  // found in the file alone fails too.
  for (const TKernelDigest& L : Linux)
    EXPECT_NE(Find(Own, L.Name), nullptr) << L.Name << " is built on Linux only";
}

}  // namespace
}  // namespace trelvik::testing
