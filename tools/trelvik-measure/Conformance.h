#pragma once
// trelvik-measure conformance: each kernel, in its runner, against the reference on blocks a
// real 8-bit JPEG can carry (accuracy/ConformanceBlocks.h), as run records; the first block a
// kernel fails on is written as a one-set data file that trelvik-kernel compare reads.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "Measurements.h"
#include "accuracy/ConformanceBlocks.h"
#include "results/ResultsFile.h"

namespace trelvik {

struct TConformanceSetup {
  size_t Blocks = CONFORMANCEBLOCKS;
  uint64_t Seed = 1;
  // Where the failing blocks' files go ("" for the current directory).
  std::string BlockFileDirectory;
};

// One kernel's outcome beyond its record: where its first failing block is, and which it was.
struct TConformanceFinding {
  std::string BlockFile;  // empty when the kernel failed on no block
  size_t Block = 0;
  std::string Description;  // "edge, luminance quality 100"
};

// The tables of the data sets (each distinct table once), named "data table N" in order of
// first appearance; ConformanceTables skips those without a step.
std::vector<TConformanceTable> DataFileTables(std::span<const TTestData> Sets);

// Runs every kernel on Setup.Blocks blocks of the generator over the standard tables and
// DataTables. A kernel whose runner fails gets Reason ("block N: <reason>") and no record; a
// kernel that fails (a sample more than 1 from the reference) or whose runner fails on a block
// has that block written to <directory>/<kernel>.conformance-block.txt, replaced each time.
std::vector<TKernelResult> MeasureConformanceOf(const std::vector<TMeasureKernel>& Kernels,
                                                const TMeasureSetup& Setup,
                                                const TConformanceSetup& Conformance,
                                                const std::vector<TConformanceTable>& DataTables,
                                                std::vector<TConformanceFinding>& Findings);

// The table: one line per kernel, then the command that shows each failing block (with
// trelvik-kernel of ToolDir).
void PrintConformance(const std::vector<TKernelResult>& Results,
                      const std::vector<TConformanceFinding>& Findings, const std::string& ToolDir,
                      std::ostream& Out);

}  // namespace trelvik
