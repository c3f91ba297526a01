#pragma once
// The pure pieces behind the machine description: formatting and parsing on plain values, shared by
// its sources and tested directly.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sysinfo/MachineDescription.h"
#include "sysinfo/SysInfoPlatform.h"

namespace trelvik {

// "%.1f" with the given decimal separator.
std::string FormatFixed1(double Value, std::string_view DecimalSeparator);
// The decimal separator of the user's locale (LC_NUMERIC).
std::string LocaleDecimalSeparator();

// The brand string of leaves 0x80000002..4: up to the first zero byte, leading blanks and
// control characters removed.
std::string BrandString(const TCpuIdRecord (&Leaves)[3]);
// The 12 bytes of EBX, EDX, ECX of leaf 0, up to a zero byte.
std::string VendorString(const TCpuIdRecord& Leaf0);
// "GenuineIntel, type 0, family 6, model F, stepping 6" from the EAX of leaf 1.
std::string CPUIdentificationText(const std::string& VendorString, uint32_t Signature);
// ", 4 logical CPUs, 2 CPU cores, 1 physical CPUs", or "" for one processor.
std::string CPUCountText(const TCpuCount& Count);

// The operating-system line of a version record.
std::string FormatOSVersion(const TOSVersionInfo& Info);
// The Linux version record from uname and the text of os-release (nothing when unreadable).
TOSVersionInfo LinuxVersionInfo(const TUnameInfo& Uname,
                                const std::optional<std::string>& OSRelease);
// The value of PRETTY_NAME in os-release text; empty when missing.
std::string OSReleasePrettyName(std::string_view Text);

std::string FormatCompilerSettings(bool RangeChecks, bool OverflowChecks, bool Optimised);

// Where the processor clock of one boot is kept, and the boot (its id) it is kept for. The
// program keeps it in UserCacheDirectory()/trelvik/processor-clock for the system's boot id,
// on the real platform only; a test names its own place and boot (an empty Path: none at all),
// nullopt gives the program's again.
struct TClockCacheLocation {
  std::string Path;
  std::string BootId;
};
void SetClockCacheLocation(std::optional<TClockCacheLocation> Location);

// The version record inside an executable: an ELF note named "Trelvik" of type
// TrelvikVersionNoteType whose descriptor is a fixed-file-information block.
inline constexpr uint32_t TrelvikVersionNoteType = 1;
inline constexpr uint32_t FixedFileInfoSignature = 0xFEEF04BD;
struct TFixedFileInfo {
  uint32_t Signature = 0;
  uint32_t FileVersionMS = 0;
  uint32_t FileVersionLS = 0;
  uint32_t ProductVersionMS = 0;
  uint32_t ProductVersionLS = 0;
};

// Reads Size bytes at Offset of a file into Buffer; false when they are not all there.
using TReadAt = std::function<bool(uint64_t Offset, void* Buffer, size_t Size)>;
// Size of the version record of an ELF file (0: none), where it starts and the file's byte
// order.
uint32_t VersionInfoSize(const TReadAt& ReadAt, uint64_t& DescOffset, bool& BigEndian);
// The version-record lookup on a file's bytes, the steps of GetModuleVersionHVT.
std::string ModuleVersionFromFile(const TReadAt& ReadAt, TVersion& Ver, bool Product);

// The two measurements of the processor clock, in Hz, keeping nothing: half a second of busy
// waiting and a quarter of a second measured; and, for an invariant time-stamp counter, a
// twentieth of a second with both counters read together at each end (the program's choice
// there). Both raise the operating-system error of a failed counter.
double MeasureFrequencyCPUBusyWait();
double MeasureFrequencyCPUInvariant();

// Forgets the cached clock measurement (after waiting for a started one), so a test can
// measure again.
void ForgetFrequencyCPU();

}  // namespace trelvik
