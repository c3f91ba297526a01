#pragma once
// What a run record says about where it ran: the program and its build, the machine, and the
// files it read, filled from machine identification and the files themselves.

#include <cstdint>
#include <string>
#include <vector>

#include "results/ResultsFile.h"
#include "sysinfo/MachineDescription.h"

namespace trelvik {

// The running program: its file's name, its version record, the build it comes from.
TProgramInfo DescribeProgram();
TBuildInfo DescribeBuild();

// The "machine" of a run record: the machine description (sysinfo) as the results files hold
// it.
TMachineInfo MachineRecord(const TMachineDescription& Machine);

// A data file as the run read it: its name without directory, size, SHA-256, and Sets, the
// number of data sets read from it. Raises EFOpenError when it cannot be read.
TDataFileInfo DescribeDataFile(const std::string& Path, int64_t Sets);
// Sha256 is the digest of the bytes that ran, where the caller has it; else the file is read.
TPluginFileInfo DescribePluginFile(const std::string& Path, const std::string& Sha256 = {});

}  // namespace trelvik
