#pragma once
// A plug-in file as the program read it, once: its bytes in a sealed memfd that every runner
// of the file loads, so a file replaced on disk after it was listed (and hashed) never runs
// under the listed name.

#include <memory>
#include <string>
#include <vector>

namespace trelvik {

struct TPluginImage {
  int Fd = -1;                      // the sealed memfd; -1 when Problem is set
  std::vector<std::string> Needed;  // the libraries it names (DT_NEEDED), in order
  std::string Problem;              // why it cannot be read or is refused
  std::string Sha256;               // of the bytes the runners load; empty when not read
  ~TPluginImage();
};

// The image of File (an absolute path), read at its first use and kept for the program's run.
// A file that names a library other than those every runner has loaded already (the C and
// maths libraries, libstdc++, libgcc_s) gets Problem "depends on NAME".
std::shared_ptr<const TPluginImage> PluginImage(const std::string& File);

// Why Bytes (an ELF shared object) cannot be a plug-in's file, or empty; Needed gets the
// libraries it names.
std::string PluginDependencyProblem(const std::string& Bytes, std::vector<std::string>& Needed);

}  // namespace trelvik
