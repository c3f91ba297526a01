#pragma once
// One SHA-256 of every built-in kernel's samples over the conformance blocks, so that two builds
// (Linux, 32-bit and 64-bit Windows) can be shown to compute the same bits: the Linux build
// writes the digests to a file, and the Windows builds compare their own with it.

#include <cstddef>
#include <string>
#include <vector>

namespace trelvik::testing {

// The blocks' digest comes first under this name, so a generator that drew other blocks is
// told apart from a kernel that computed other samples.
inline constexpr const char* KERNELDIGESTBLOCKS = "conformance blocks";
inline constexpr const char* KERNELDIGESTSFILENAME = "KernelDigests.txt";

struct TKernelDigest {
  std::string Name;
  std::string Sha256;  // 64 lower-case hexadecimal digits
};

// The blocks' digest (coefficients and tables as the kernels receive them), then each built-in
// kernel's, in registration order: the samples, and the workspace as the kernel left it (its
// intermediate values), of blocks 0 .. Blocks-1 of the generator with a fixed seed and the
// standard tables.
std::vector<TKernelDigest> KernelDigests(size_t Blocks);

// One "name<TAB>digest" line each.
std::string KernelDigestsText(const std::vector<TKernelDigest>& Digests);
// The lines of KernelDigestsText back; a line without a tab is skipped.
std::vector<TKernelDigest> ReadKernelDigests(const std::string& Text);

}  // namespace trelvik::testing
