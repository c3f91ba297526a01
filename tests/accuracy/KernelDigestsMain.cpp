// Writes the built-in kernels' digests over the conformance blocks to the file it is given:
// the Linux build's, which the Windows builds' suites compare their own with.

#include <cstdio>
#include <fstream>
#include <iostream>

#include "KernelDigests.h"
#include "accuracy/ConformanceBlocks.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: trelvik-kernel-digests FILE\n";
    return 2;
  }
  const std::string Text = trelvik::testing::KernelDigestsText(
      trelvik::testing::KernelDigests(trelvik::CONFORMANCEBLOCKS));
  std::ofstream Out(argv[1], std::ios::binary | std::ios::trunc);
  Out << Text;
  Out.close();
  if (!Out) {
    std::cerr << "trelvik-kernel-digests: cannot write " << argv[1] << '\n';
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
