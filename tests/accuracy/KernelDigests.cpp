/*
 * Hashes what the registered kernels compute over one list of generated blocks, and turns the name
 * and digest pairs into text and back. The blocks are drawn once and hashed first; each kernel
 * then runs over that same list, in the same order, with a hash of its own. Reading gives back
 * what was written as long as no name holds a tab or line break.
 */
#include "KernelDigests.h"

#include <sstream>
#include <string_view>

#include "accuracy/ConformanceBlocks.h"
#include "base/Sha256.h"
#include "registry/FunctionRegistry.h"

namespace trelvik::testing {
namespace {

// Fixed, so every build draws the same blocks; any seed below the limit would do.
constexpr uint64_t DIGESTSEED = 20270103;

// The view points into Value, which must outlive it. An array argument keeps its array type here,
// so sizeof counts all its elements.
template <typename T>
std::string_view BytesOf(const T& Value) {
  return {reinterpret_cast<const char*>(&Value), sizeof Value};
}

}  // namespace

std::vector<TKernelDigest> KernelDigests(size_t Blocks) {
  const TConformanceGenerator Generator(DIGESTSEED, ConformanceTables({}));
  const std::vector<TConformanceInput> Inputs = Generator.Blocks(Blocks);
  std::vector<TKernelDigest> Digests;
  TSha256 BlocksHash;
  for (const TConformanceInput& In : Inputs) {
    BlocksHash.Update(BytesOf(In.Coef));
    BlocksHash.Update(BytesOf(In.Quant));
  }
  Digests.push_back({KERNELDIGESTBLOCKS, BlocksHash.HexDigest()});
  for (const auto Module : BuiltInKernelModules()) {
    for (const TKernelExport& Kernel : Module) {
      TSha256 Hash;
      for (const TConformanceInput& In : Inputs) {
        TConformanceInput Copy = In;  // a kernel's inputs are its own to spoil
        // Zeroed for each block, so an element the kernel leaves unwritten hashes the same in
        // every build.
        TsdSampleBlock Sample{};
        TsdIntArray64 Wrksp{};
        Kernel.Function(Copy.Coef, Copy.Quant, Sample, Wrksp);
        Hash.Update(BytesOf(Sample));
        Hash.Update(BytesOf(Wrksp));
      }
      Digests.push_back({Kernel.Name, Hash.HexDigest()});
    }
  }
  return Digests;
}

std::string KernelDigestsText(const std::vector<TKernelDigest>& Digests) {
  std::string Text;
  for (const TKernelDigest& D : Digests) Text += D.Name + '\t' + D.Sha256 + '\n';
  return Text;
}

std::vector<TKernelDigest> ReadKernelDigests(const std::string& Text) {
  std::vector<TKernelDigest> Digests;
  std::istringstream Lines(Text);
  std::string Line;
  while (std::getline(Lines, Line)) {
    // A '\r' left from a CRLF line end would become part of the digest and make it unequal.
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    const size_t Tab = Line.find('\t');
    if (Tab == std::string::npos) continue;
    Digests.push_back({Line.substr(0, Tab), Line.substr(Tab + 1)});
  }
  return Digests;
}

}  // namespace trelvik::testing
