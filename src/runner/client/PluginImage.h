#pragma once
// A plug-in file as the program read it, once: its bytes in a sealed memfd (on Windows, a copy
// in a private folder of the program's) that every runner of the file loads, so a file replaced
// on disk after it was listed (and hashed) never runs under the listed name.

#include <memory>
#include <string>
#include <vector>

#include "runner/client/RunnerSystem.h"

namespace trelvik {

struct TPluginImage {
  TNativeHandle Fd = NoHandle;      // the sealed memfd; NoHandle when Problem is set
  std::string Copy;                 // Windows: the copy the runners load
  std::vector<std::string> Needed;  // the libraries it names (DT_NEEDED, imports), in order
  std::string Problem;              // why it cannot be read or is refused
  std::string Sha256;               // of the bytes the runners load; empty when not read
  ~TPluginImage();
};

// Platform (PluginImageLinux.cpp, ...): reads File into Image, once, for PluginImage.
void ReadPluginImage(const std::string& File, TPluginImage& Image);

// What a runner is told of Image, the image of File: its arguments, and the handle it gets
// (NoHandle: none).
void AddPluginArguments(const TPluginImage& Image, const std::string& File,
                        std::vector<std::string>& Args, TNativeHandle& Handle);

// The image of File (an absolute path), read at its first use and kept for the program's run.
// A file that names a library other than those every runner has loaded already (the C and
// maths libraries, libstdc++, libgcc_s) gets Problem "depends on NAME".
std::shared_ptr<const TPluginImage> PluginImage(const std::string& File);

// Why Bytes (an ELF shared object) cannot be a plug-in's file, or empty; Needed gets the
// libraries it names.
std::string PluginDependencyProblem(const std::string& Bytes, std::vector<std::string>& Needed);

}  // namespace trelvik
