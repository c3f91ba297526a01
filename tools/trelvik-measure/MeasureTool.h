#pragma once
// trelvik-measure: measurements beyond the score, and a report that compares machines.
//   accuracy  the accuracy statistics of the chosen kernels, each run in a runner process
//   timing    the repeated-timing statistics of the chosen kernels, interleaved
//   report    results files of one or several machines as Markdown and a self-contained page
// The commands write to the streams they are given and return the exit code, so tests run
// them in-process.

#include <iosfwd>
#include <string>
#include <vector>

namespace trelvik {

// A kernel the tool can run: built-in (PluginFile empty) or from a plug-in file.
struct TMeasureKernel {
  std::string Name;
  std::string PluginFile;
};

// Exit codes: 0 done; 1 no pattern matched a kernel (one that matches none is named and the
// others run), a file could not be read or written, or a kernel could not be measured (the
// others still are); 2 a usage error.
int RunMeasureTool(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

}  // namespace trelvik
