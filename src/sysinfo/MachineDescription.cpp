/*
 * Collects what is known about the machine into one TMachineDescription and renders the log header
 * line from it. The overload without arguments identifies the processor and hands the result to
 * the other, which adds CPUID strings, processor counts, clock, system and build texts. Without
 * CPUID the vendor, brand and feature fields stay empty.
 */
#include "sysinfo/MachineDescription.h"

#include <array>

#include "base/Exceptions.h"
#include "sysinfo/CpuFeatureNames.h"
#include "sysinfo/SysInfoPlatform.h"
#include "sysinfo/SystemInfoDetail.h"

namespace trelvik {
namespace {

// Names follows the member order of TInstructions, as the index is cast to it; a new member needs
// its name at the same position.
std::vector<std::string> InstructionSupportNames(TInstructionSupport Set) {
  static constexpr std::array<const char*, 16> Names = {
      "FPU",  "TSC",  "CX8",     "SEP",  "CMOV", "MMX",   "FXSR",    "SSE",
      "SSE2", "SSE3", "MONITOR", "CX16", "X64",  "ExMMX", "Ex3DNow", "3DNow"};
  std::vector<std::string> Out;
  for (unsigned I = 0; I < Names.size(); ++I)
    if (Set.Has(static_cast<TInstructions>(I))) Out.emplace_back(Names[I]);
  return Out;
}

}  // namespace

TMachineDescription DescribeMachine(const TCPU& CPU, TZorvexTarget ZorvexTarget) {
  TMachineDescription M;
  M.CPU = CPU;
  M.ZorvexTarget = ZorvexTarget;
  M.InstructionSupport = InstructionSupportNames(CPU.InstructionSupport);
  TSysInfoPlatform& P = SysInfoPlatform();
  if (P.CpuidAvailable()) {
    M.VendorId = VendorString(P.Cpuid(0, 0));
    // The brand string is spread over three leaves, so it is read only when the last of them
    // exists.
    if (P.Cpuid(0x80000000, 0).EAX >= 0x80000004) {
      const TCpuIdRecord Leaves[3] = {P.Cpuid(0x80000002, 0), P.Cpuid(0x80000003, 0),
                                      P.Cpuid(0x80000004, 0)};
      M.Brand = BrandString(Leaves);
    }
    M.Features = CpuidFeatureNames([&P](uint32_t Leaf) { return P.Cpuid(Leaf, 0); });
  }
  try {
    // VendorId must be set by now. Any vendor but AMD takes the Intel count, as does a machine
    // without CPUID.
    if (M.VendorId == "AuthenticAMD")
      CountCPUsAMD(M.Count);
    else
      CountCPUsIntel(M.Count);
  } catch (const EOSError&) {
    // The count's thread check failed; the description goes without it.
    M.Count = TCpuCount();
  }
  M.ProcessorLine = SystemInfoCPU();
  M.ProcessorDetails = SystemInfoCPUDetails(CPU);
  M.ClockHz = CalculateFrequencyCPU();  // measured for the processor line, cached
  M.OSLine = SystemInfoWindows();
  M.Compiler = SystemInfoCompiler();
  M.CompilerSettings = SystemInfoCompilerSettings();
  TUnameInfo Uname;
  // If uname fails, the three fields stay empty and the description is still returned.
  if (P.Uname(Uname) == 0) {
    M.HostName = Uname.NodeName;
    M.KernelVersion = Uname.Release;
    M.Architecture = Uname.Machine;
  }
  return M;
}

TMachineDescription DescribeMachine() {
  TCPU CPU;
  GetCPUInfo(CPU);
  return DescribeMachine(CPU, GetZorvexTarget(CPU));
}

std::string MachineHeaderLine(const TMachineDescription& Machine) {
  return "OS: \"" + Machine.OSLine + "\". CPU :\"" + Machine.ProcessorLine + " / " +
         Machine.ProcessorDetails + "\".";
}

}  // namespace trelvik
