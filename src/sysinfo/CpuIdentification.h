#pragma once
// Identifies the processor the program runs on (vendor, signature, usable instruction-set
// extensions, cache sizes) and classifies it into one of the project's target classes. The
// program's start-up fills its state's CPU and ZorvexTarget once; they are read-only afterwards.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "sysinfo/CPUIDRegisters.h"

namespace trelvik {

using TVendorStr = std::string;  // at most 12 characters
using TConfigDescriptor = std::array<uint8_t, 16>;

// A set over an enumeration whose member n is bit n of Storage.
template <class E, class Storage>
class TEnumSet {
 public:
  constexpr TEnumSet() = default;
  constexpr explicit TEnumSet(Storage Bits) : FBits(Bits) {}
  constexpr bool Has(E Member) const {
    return ((FBits >> static_cast<unsigned>(Member)) & 1U) != 0;
  }
  constexpr void Include(E Member) { FBits = static_cast<Storage>(FBits | Bit(Member)); }
  constexpr void Exclude(E Member) { FBits = static_cast<Storage>(FBits & ~Bit(Member)); }
  constexpr Storage Bits() const { return FBits; }
  constexpr bool operator==(const TEnumSet&) const = default;

 private:
  static constexpr Storage Bit(E Member) {
    return static_cast<Storage>(Storage{1} << static_cast<unsigned>(Member));
  }
  Storage FBits = 0;
};

enum TVendor : uint8_t {
  cvUnknown,
  cvAMD,
  cvCentaur,
  cvCyrix,
  cvIntel,
  cvTransmeta,
  cvNexGen,
  cvRise,
  cvUMC,
  cvNSC,
  cvSiS
};
inline constexpr int VendorCount = cvSiS + 1;

// What CPUID leaf 0 returns for each vendor, and the vendor's display name. The SiS entry has
// only 11 characters, so it never equals the 12 of a vendor string: SiS reads as cvUnknown.
extern const std::array<std::string_view, VendorCount> VendorIDString;
extern const std::array<std::string_view, VendorCount> VendorStr;

enum TInstructions : uint8_t {
  isFPU,
  isTSC,
  isCX8,
  isSEP,
  isCMOV,
  isMMX,
  isFXSR,
  isSSE,
  isSSE2,
  isSSE3,
  isMONITOR,
  isCX16,
  isX64,
  isExMMX,
  isEx3DNow,
  is3DNow
};
using TInstructionSupport = TEnumSet<TInstructions, uint16_t>;

// The feature bits of CPUID leaf 1: members 0..31 are EDX, 32..63 are ECX.
// clang-format off
enum TCpuFeatures : uint8_t {
  cfFPU, cfVME, cfDE, cfPSE, cfTSC, cfMSR, cfPAE, cfMCE,
  cfCX8, cfAPIC, cf_d10, cfSEP, cfMTRR, cfPGE, cfMCA, cfCMOV,
  cfPAT, cfPSE36, cfPSN, cfCLFSH, cf_d20, cfDS, cfACPI, cfMMX,
  cfFXSR, cfSSE, cfSSE2, cfSS, cfHTT, cfTM, cfIA_64, cfPBE,
  cfSSE3, cf_c1, cf_c2, cfMON, cfDS_CPL, cf_c5, cf_c6, cfEIST,
  cfTM2, cf_c9, cfCID, cf_c11, cf_c12, cfCX16, cfxTPR, cf_c15,
  cf_c16, cf_c17, cf_c18, cf_c19, cf_c20, cf_c21, cf_c22, cf_c23,
  cf_c24, cf_c25, cf_c26, cf_c27, cf_c28, cf_c29, cf_c30, cf_c31
};
using TCpuFeatureSet = TEnumSet<TCpuFeatures, uint64_t>;

// The EDX bits of CPUID leaf 0x80000001.
enum TCpuExtendedFeatures : uint8_t {
  cefFPU, cefVME, cefDE, cefPSE, cefTSC, cefMSR, cefPAE, cefMCE,
  cefCX8, cefAPIC, cef_10, cefSEP, cefMTRR, cefPGE, cefMCA, cefCMOV,
  cefPAT, cefPSE36, cef_18, ceMPC, ceNX, cef_21, cefExMMX, cefMMX,
  cefFXSR, cef_25, cef_26, cef_27, cef_28, cefLM, cefEx3DNow, cef3DNow
};
// clang-format on
using TCpuExtendedFeatureSet = TEnumSet<TCpuExtendedFeatures, uint32_t>;

// Sizes in KB, 0 when none was found; for a trace cache CodeL1CacheSize is its capacity in
// thousands of micro-operations.
struct TCPU {
  TVendor Vendor = cvUnknown;
  uint32_t Signature = 0;  // EAX of leaf 1, whole
  uint8_t EffFamily = 0;
  uint8_t EffModel = 0;
  uint8_t EffModelBasic = 0;  // the 4-bit model field alone
  uint16_t CodeL1CacheSize = 0;
  uint16_t DataL1CacheSize = 0;
  uint16_t L2CacheSize = 0;
  uint16_t L3CacheSize = 0;
  TInstructionSupport InstructionSupport;
};

// Members up to ztBlendedSSE2 are the generic classes, the rest processor-specific.
enum TZorvexTarget : uint8_t {
  ztRTLReplacement,
  ztBlendedIA32,
  ztBlendedMMX,
  ztBlendedSSE,
  ztBlendedSSE2,
  ztPMD,
  ztPMY,
  ztP4N,
  ztP4R,
  ztAmd64,
  ztAmd64_SSE3
};
inline constexpr int ZorvexTargetCount = ztAmd64_SSE3 + 1;
extern const std::array<std::string_view, ZorvexTargetCount> ZorvexTargetStr;

inline constexpr uint32_t IntelLowestSEPSupportSignature = 0x633;
inline constexpr uint32_t K7DuronA0Signature = 0x630;
inline constexpr uint8_t C3Samuel2EffModel = 7;
inline constexpr uint8_t C3EzraEffModel = 8;
inline constexpr uint8_t PMDothanEffModel = 13;
inline constexpr uint8_t PMYonahEffModel = 14;

bool IsCPUID_Available();
bool IsFPU_Available();
// One CPUID query of leaf Param (sub-leaf 0) on the platform in use; every CPUID query of
// machine identification goes through here.
void GetCPUID(uint32_t Param, TRegisters& Registers);

// These fill their part of CPU.
void GetCPUVendor(TCPU& CPU);
void GetCPUFeatures(TCPU& CPU);
void GetCPUExtendedFeatures(TCPU& CPU);
void GetProcessorCacheInfo(TCPU& CPU);
void GetExtendedProcessorCacheInfo(TCPU& CPU);
void VerifyOSSupportForXMMRegisters(TCPU& CPU);
// Fills CPU from scratch; never raises, keeps what it found when a step fails.
void GetCPUInfo(TCPU& CPU);
// The target class of CPU, from CPU alone.
TZorvexTarget GetZorvexTarget(const TCPU& CPU);

}  // namespace trelvik
