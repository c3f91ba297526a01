/*
 * Gathers the facts that go with a result: the build, the program, the machine, and the data and
 * plug-in files. Each function copies from a system query or a description passed in and returns a
 * plain record, keeping no state of its own.
 */
#include "results/MachineInfo.h"

#include <filesystem>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "results/BuildFlags.h"
#include "sysinfo/CpuIdentification.h"
#include "sysinfo/MachineDescription.h"
#include "sysinfo/SysInfoPlatform.h"

namespace trelvik {

TBuildInfo DescribeBuild() {
  return {SystemInfoCompiler(), SystemInfoCompilerSettings(), TRELVIK_BUILD_FLAGS,
          TRELVIK_BUILD_TYPE};
}

TProgramInfo DescribeProgram() {
  const std::string File = SysInfoPlatform().ProgramFileName();
  return {std::filesystem::path(File).filename().string(), GetFormattedVersion(), DescribeBuild()};
}

TMachineInfo MachineRecord(const TMachineDescription& Machine) {
  TMachineInfo M;
  M.HostName = Machine.HostName;
  TCpuInfo& C = M.Cpu;
  C.Vendor = std::string(VendorStr[Machine.CPU.Vendor]);
  C.VendorId = Machine.VendorId;
  C.Family = Machine.CPU.EffFamily;
  C.Model = Machine.CPU.EffModel;
  C.Signature = Machine.CPU.Signature;
  // The stepping is the low four bits: a signature ending in hex A gives 10.
  C.Stepping = static_cast<int>(Machine.CPU.Signature & 0xF);
  C.Brand = Machine.Brand;
  C.Target = std::string(ZorvexTargetStr[Machine.ZorvexTarget]);
  C.InstructionSupport = Machine.InstructionSupport;
  C.Features = Machine.Features;
  const TCpuCount& N = Machine.Count;
  // Guards the divisions; with a zero count the three fields keep their defaults. For 16 logical
  // CPUs, 2 per core and 8 cores per package, the results are 8 cores and 1 package.
  if (N.LogPerCore > 0 && N.CorePerPhys > 0) {
    C.LogicalCpus = static_cast<int>(N.Log);
    C.Cores = static_cast<int>(N.Log / N.LogPerCore);
    C.Packages = static_cast<int>(N.Log / (N.LogPerCore * N.CorePerPhys));
  }
  C.ClockMHz = Machine.ClockHz / 1e6;
  M.OS = Machine.OSLine;
  M.KernelVersion = Machine.KernelVersion;
  M.Architecture = Machine.Architecture;
  return M;
}

TDataFileInfo DescribeDataFile(const std::string& Path, int64_t Sets) {
  const std::string Sha = Sha256OfFile(Path);
  std::error_code Error;
  const auto Size = std::filesystem::file_size(Path, Error);
  // A size that cannot be read is recorded as 0 instead of raising.
  return {std::filesystem::path(Path).filename().string(), Error ? 0 : static_cast<int64_t>(Size),
          Sha, Sets};
}

TPluginFileInfo DescribePluginFile(const std::string& Path, const std::string& Sha256) {
  // A hash the caller already has saves reading the file again.
  return {Path, Sha256.empty() ? Sha256OfFile(Path) : Sha256};
}

}  // namespace trelvik
