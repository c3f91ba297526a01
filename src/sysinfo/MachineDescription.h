#pragma once
// The machine description that labels published results: processor line (name, clock, cores),
// instruction-set line, operating-system line, compiler and build switches, program version.
// The processor side makes its own CPUID queries; the instruction-set line is made from what
// CPU identification found (CpuIdentification.h). TMachineDescription gathers all of it once,
// for the log header and the results' "machine" alike.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sysinfo/CPUIDRegisters.h"
#include "sysinfo/CpuIdentification.h"

namespace trelvik {

// The result of one CPUID query, under the name the processor side knows it by.
using TCpuIdRecord = TRegisters;

// Cores are Log / LogPerCore, packages Log / (LogPerCore * CorePerPhys). After counting
// LogPerCore and CorePerPhys are at least 1.
struct TCpuCount {
  uint32_t Log = 0;          // logical processors this process may run on
  uint32_t LogPerCore = 0;   // above 1 only with simultaneous multithreading active
  uint32_t CorePerPhys = 0;  // cores per physical package
};

struct TVersion {
  int32_t Major = 0;
  int32_t Minor = 0;
  int32_t Release = 0;
  int32_t Build = 0;
};

// The operating-system version record. Besides the NT (2) and 9x (1) lines there is a Linux
// line: major.minor.build are the kernel release's first three numbers, the service-pack text
// is the machine architecture and ProductName the distribution's PRETTY_NAME.
inline constexpr uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;
inline constexpr uint32_t VER_PLATFORM_LINUX = 0x4C4E5800;  // "LNX"
struct TOSVersionInfo {
  uint32_t MajorVersion = 0;
  uint32_t MinorVersion = 0;
  uint32_t BuildNumber = 0;
  uint32_t PlatformId = 0;
  std::string CSDVersion;   // at most 128 characters, up to its first zero character
  std::string ProductName;  // Linux line only
};

// A string resource of the program, kept with the others for translation.
inline constexpr std::string_view SNoVersionInfo = "No version info";

// GetCPUID of CpuIdentification under this module's name: one CPUID query (sub-leaf 0).
void CpuId(uint32_t InfoIndex, TCpuIdRecord& Res);
uint64_t RdTsc();

// Processor clock in Hz, measured against the high-resolution counter (about 0.75 s of busy
// waiting) the first time and cached for the rest of the run. Raises EOSError when the
// counter fails; the next call then measures again. When StartProcessorClockMeasurement ran
// first, waits for that measurement and returns its figure or raises its error.
double CalculateFrequencyCPU();
// Starts the measurement of CalculateFrequencyCPU on a thread of its own and returns at once,
// so that its busy waiting overlaps work that times nothing. Does nothing while one runs, when
// the clock is known, or while an error of the last one waits to be raised. A measurement still
// running at the program's end is joined then.
void StartProcessorClockMeasurement();
// Returns once no started measurement is running, for a caller about to time something. Measures
// nothing itself and raises nothing: an error is kept for CalculateFrequencyCPU.
void WaitForProcessorClockMeasurement();

// True when some logical processor reports an odd initial APIC identifier; one thread per
// logical processor (CpuCount.Log of them), each bound to its processor, waited for at most
// 1000 ms. Raises EOSError when a thread call fails or the wait times out.
bool CheckHTEnabled(const TCpuCount& CpuCount);
// Thread routine: stores the initial APIC identifier of the processor it runs on in the
// 32-bit slot Param points to.
uint32_t CheckHTEnabledThread(void* Param);

void CountCPUsAMD(TCpuCount& CpuCount);
void CountCPUsIntel(TCpuCount& CpuCount);

// The name of an old processor without a brand string; empty when unknown.
std::string GetCPUName(const std::string& VendorString, int CPUFamily, int CPUModel);

std::string SystemInfoCPU();
// The vendor's name and the SIMD extensions the program may use: "Intel MMX SSE SSE2".
std::string SystemInfoCPUDetails(const TCPU& CPU);
std::string SystemInfoWindows();
std::string SystemInfoCompiler();
std::string SystemInfoCompilerSettings();

// This machine as every output labels it: the log header renders the texts, a results file's
// "machine" the rest.
struct TMachineDescription {
  // What CPU identification found (CpuIdentification.h), as it was when described.
  TCPU CPU;
  TZorvexTarget ZorvexTarget = ztRTLReplacement;
  std::string VendorId;  // CPUID's 12 characters; empty without CPUID
  std::string Brand;     // empty when the processor has no brand string
  // The extensions the program may use (CPU.InstructionSupport), and every feature bit the
  // processor reports (CpuFeatureNames.h), by name.
  std::vector<std::string> InstructionSupport;
  std::vector<std::string> Features;
  TCpuCount Count;     // all 0 when the count could not be made
  double ClockHz = 0;  // CalculateFrequencyCPU
  std::string HostName;
  std::string KernelVersion;  // uname's release
  std::string Architecture;   // uname's machine
  // The log header's texts: SystemInfoCPU, SystemInfoCPUDetails, SystemInfoWindows,
  // SystemInfoCompiler, SystemInfoCompilerSettings.
  std::string ProcessorLine;
  std::string ProcessorDetails;
  std::string OSLine;
  std::string Compiler;
  std::string CompilerSettings;
};

// Describes this machine, whose processor identification found CPU and ZorvexTarget. The first
// call measures the processor clock (cached after that). The texts raise what their functions
// raise (EOSError of the counter, the clock, the OS query); the counts alone, whose thread check
// may fail where the processor line does not need it, stay 0 then.
TMachineDescription DescribeMachine(const TCPU& CPU, TZorvexTarget ZorvexTarget);
// The same for a tool without the program's state: identifies the processor first.
TMachineDescription DescribeMachine();
// "OS: \"<OS line>\". CPU :\"<processor line> / <details>\"." : the second line of a run log's
// header.
std::string MachineHeaderLine(const TMachineDescription& Machine);

// The four parts of the version record of the named file as "%d.%d.%d.%d"; "No version info"
// when the file has none or it cannot be read, "" when the record is malformed. Never raises.
std::string GetModuleVersionHVT(const std::string& ModuleFileName, TVersion& Ver, bool Product);
// "major.minor.release" of the running program, "0.0.0" without a version record.
std::string GetFormattedVersion();
// What --version of every program prints: "NAME major.minor.release (all four parts)", from
// the running program's version record ("NAME 0.0.0 (No version info)" without one).
std::string VersionLine(const std::string& ProgramName);

}  // namespace trelvik
