/*
 * Turns raw CPUID answers into a TCPU record and derives a target class from that record alone.
 * GetCPUInfo clears the record and runs the steps in a fixed order: the vendor comes first because
 * the feature and cache steps branch on it, and the leaf 2 cache sizes come before the extended
 * leaves, which may overwrite them. The steps query through GetCPUID and share nothing but the
 * TCPU they are handed. GetZorvexTarget then reads the finished record without querying the
 * processor.
 */
#include "sysinfo/CpuIdentification.h"

#include "sysinfo/SysInfoPlatform.h"

namespace trelvik {

// Indexed by TVendor: GetCPUVendor casts the matching index straight to the enumeration, so the
// order here must follow it.
const std::array<std::string_view, VendorCount> VendorIDString = {"",
                                                                  "AuthenticAMD",
                                                                  "CentaurHauls",
                                                                  "CyrixInstead",
                                                                  "GenuineIntel",
                                                                  "GenuineTMx86",
                                                                  "NexGenDriven",
                                                                  "RiseRiseRise",
                                                                  "UMC UMC UMC ",
                                                                  "Geode by NSC",
                                                                  "SiS SiS SiS"};

const std::array<std::string_view, VendorCount> VendorStr = {
    "Unknown", "AMD", "Centaur (VIA)",          "Cyrix", "Intel", "Transmeta", "NexGen",
    "Rise",    "UMC", "National Semiconductor", "SiS"};

// Kept in the order of TZorvexTarget, so that "Dothan", entry 5, belongs to ztPMD.
const std::array<std::string_view, ZorvexTargetCount> ZorvexTargetStr = {
    "RTLReplacement", "Blended_IA32", "Blended_MMX", "Blended_SSE", "Blended_SSE2", "Dothan",
    "Yonah",          "Northwood",    "Presler",     "AMD_64",      "AMD_64X2"};

namespace {

// Both bounds are inclusive, and a field must be narrower than 32 bits, since shifting 1U by 32 is
// undefined. Bits(0x20FB1, 11, 8) is 15.
constexpr uint32_t Bits(uint32_t Value, unsigned High, unsigned Low) {
  return (Value >> Low) & ((1U << (High - Low + 1)) - 1U);
}

// Lowest byte first, the order in which CPUID packs text: 0x756E6547 appends "Genu".
void AppendRegisterBytes(std::string& Text, uint32_t Value) {
  for (unsigned i = 0; i < 4; ++i) Text.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

TConfigDescriptor DescriptorBytes(const TRegisters& R) {
  TConfigDescriptor bytes{};
  const uint32_t regs[4] = {R.EAX, R.EBX, R.ECX, R.EDX};
  // Bytes 0 to 3 come from EAX, 4 to 7 from EBX, then ECX and EDX, lowest byte first. EAX has to
  // lead, because GetProcessorCacheInfo skips byte 0 as the query count.
  for (unsigned i = 0; i < 16; ++i)
    bytes[i] = static_cast<uint8_t>((regs[i / 4] >> (8 * (i % 4))) & 0xFF);
  return bytes;
}

bool CyrixOrNSC(const TCPU& CPU) {
  return CPU.Vendor == cvCyrix || CPU.Vendor == cvNSC;
}

// The leaf 2 descriptors that give a size. 0x40, 0x70 and 0x80 depend on what was found
// before or on the vendor and are handled in ApplyCacheDescriptor.
struct TDescriptorSize {
  uint8_t Descriptor;
  uint16_t TCPU::*Field;
  uint16_t Size;  // KB, or thousands of micro-operations for a trace cache
};

constexpr TDescriptorSize kDescriptorSizes[] = {
    {0x06, &TCPU::CodeL1CacheSize, 8},  {0x08, &TCPU::CodeL1CacheSize, 16},
    {0x0A, &TCPU::DataL1CacheSize, 8},  {0x0C, &TCPU::DataL1CacheSize, 16},
    {0x22, &TCPU::L3CacheSize, 512},    {0x23, &TCPU::L3CacheSize, 1024},
    {0x25, &TCPU::L3CacheSize, 2048},   {0x29, &TCPU::L3CacheSize, 4096},
    {0x2C, &TCPU::DataL1CacheSize, 32}, {0x30, &TCPU::CodeL1CacheSize, 32},
    {0x39, &TCPU::L2CacheSize, 128},    {0x3B, &TCPU::L2CacheSize, 128},
    {0x3C, &TCPU::L2CacheSize, 256},    {0x41, &TCPU::L2CacheSize, 128},
    {0x42, &TCPU::L2CacheSize, 256},    {0x43, &TCPU::L2CacheSize, 512},
    {0x44, &TCPU::L2CacheSize, 1024},   {0x45, &TCPU::L2CacheSize, 2048},
    {0x60, &TCPU::DataL1CacheSize, 16}, {0x66, &TCPU::DataL1CacheSize, 8},
    {0x67, &TCPU::DataL1CacheSize, 16}, {0x68, &TCPU::DataL1CacheSize, 32},
    {0x71, &TCPU::CodeL1CacheSize, 16}, {0x72, &TCPU::CodeL1CacheSize, 32},
    {0x78, &TCPU::L2CacheSize, 1024},   {0x79, &TCPU::L2CacheSize, 128},
    {0x7A, &TCPU::L2CacheSize, 256},    {0x7B, &TCPU::L2CacheSize, 512},
    {0x7C, &TCPU::L2CacheSize, 1024},   {0x7D, &TCPU::L2CacheSize, 2048},
    {0x7F, &TCPU::L2CacheSize, 512},    {0x82, &TCPU::L2CacheSize, 256},
    {0x83, &TCPU::L2CacheSize, 512},    {0x84, &TCPU::L2CacheSize, 1024},
    {0x85, &TCPU::L2CacheSize, 2048},   {0x86, &TCPU::L2CacheSize, 512},
    {0x87, &TCPU::L2CacheSize, 1024},
};

// One leaf 2 descriptor byte; bytes outside the table are ignored.
void ApplyCacheDescriptor(TCPU& CPU, uint8_t Descriptor) {
  switch (Descriptor) {
    case 0x40:  // "no level 3 cache" only counts once a level 2 cache has been seen
      if (CPU.L2CacheSize != 0) CPU.L3CacheSize = 0;
      return;
    case 0x70:  // on Cyrix and NSC a TLB, elsewhere a 12K-uop trace cache
      if (!CyrixOrNSC(CPU)) CPU.CodeL1CacheSize = 12;
      return;
    case 0x80:  // only Cyrix and NSC mean their level 1 cache by it
      if (CyrixOrNSC(CPU)) {
        CPU.CodeL1CacheSize = 8;
        CPU.DataL1CacheSize = 8;
      }
      return;
    default:
      // A match assigns rather than adds, so when two descriptors name the same cache the later
      // one wins.
      for (const TDescriptorSize& d : kDescriptorSizes)
        if (d.Descriptor == Descriptor) CPU.*d.Field = d.Size;
  }
}

}  // namespace

bool IsCPUID_Available() {
  return SysInfoPlatform().CpuidAvailable();
}

bool IsFPU_Available() {
  // Without an FPU the stores do not happen and the variables keep their marker values.
  uint16_t statusWord = 0x5A5A;
  uint16_t controlWord = 0x5A5A;
  SysInfoPlatform().X87Probe(statusWord, controlWord);
  // The untouched marker 0x5A5A is nonzero, so a store that never happened ends here.
  if (statusWord != 0) return false;
  // An initialised x87 control word is 0x037F, which the mask reduces to 0x003F, the six exception
  // masks all set. The marker would give 0x101A.
  return (controlWord & 0x103F) == 0x003F;
}

void GetCPUID(uint32_t Param, TRegisters& Registers) {
  Registers = SysInfoPlatform().Cpuid(Param, 0);
}

void GetCPUVendor(TCPU& CPU) {
  TRegisters r;
  GetCPUID(0, r);
  TVendorStr id;
  // The vendor text lies in EBX, EDX, ECX, not in register order: "Genu", "ineI", "ntel".
  AppendRegisterBytes(id, r.EBX);
  AppendRegisterBytes(id, r.EDX);
  AppendRegisterBytes(id, r.ECX);
  // Searches downwards and stops at cvUnknown, so an identifier that matches no entry needs no
  // separate case.
  int v = cvSiS;
  while (v > cvUnknown && VendorIDString[static_cast<size_t>(v)] != id) --v;
  CPU.Vendor = static_cast<TVendor>(v);
}

void GetCPUFeatures(TCPU& CPU) {
  TRegisters r;
  GetCPUID(1, r);
  CPU.Signature = r.EAX;
  CPU.EffFamily = static_cast<uint8_t>(Bits(r.EAX, 11, 8));
  CPU.EffModel = static_cast<uint8_t>(Bits(r.EAX, 7, 4));
  CPU.EffModelBasic = CPU.EffModel;
  // The extended fields count only when the base family is 15. Signature 0x20FB1 has base family
  // 15, extended family 0, model 11 and extended model 2, giving EffFamily 15 and EffModel 11 + (2
  // << 4) = 43, while EffModelBasic stays 11 for GetZorvexTarget.
  if (CPU.EffFamily == 15) {
    CPU.EffFamily = static_cast<uint8_t>(CPU.EffFamily + Bits(r.EAX, 27, 20));
    CPU.EffModel = static_cast<uint8_t>(CPU.EffModel + (Bits(r.EAX, 19, 16) << 4));
  }

  // ECX goes into the upper half to match TCpuFeatures: cfSSE3 is member 32 and so reads ECX bit
  // 0. It must be widened before the shift, or the bits would be lost.
  const TCpuFeatureSet features((uint64_t{r.ECX} << 32) | r.EDX);
  TInstructionSupport& s = CPU.InstructionSupport;
  if (features.Has(cfFPU)) s.Include(isFPU);
  if (features.Has(cfTSC)) s.Include(isTSC);
  if (features.Has(cfCX8)) s.Include(isCX8);
  if (features.Has(cfSEP)) {
    // The exclusion needs the vendor, so GetCPUVendor must have run. The mask drops bits 14, 15
    // and 28 to 31 but keeps the stepping: 0x619 lies below 0x633 and loses isSEP, while 0x633
    // itself keeps it.
    s.Include(isSEP);
    // Early Pentium Pro models report SEP without supporting it.
    if (CPU.Vendor == cvIntel && (CPU.Signature & 0x0FFF3FFF) < IntelLowestSEPSupportSignature)
      s.Exclude(isSEP);
  }
  if (features.Has(cfCMOV)) s.Include(isCMOV);
  if (features.Has(cfFXSR)) s.Include(isFXSR);
  if (features.Has(cfMMX)) s.Include(isMMX);
  if (features.Has(cfSSE)) s.Include(isSSE);
  if (features.Has(cfSSE2)) s.Include(isSSE2);
  if (features.Has(cfSSE3)) s.Include(isSSE3);
  // Other vendors may report this bit too, but the set leaves it out for them.
  if (features.Has(cfMON) && CPU.Vendor == cvIntel) s.Include(isMONITOR);
  if (features.Has(cfCX16)) s.Include(isCX16);
}

void GetCPUExtendedFeatures(TCPU& CPU) {
  TRegisters r;
  GetCPUID(0x80000001, r);
  const TCpuExtendedFeatureSet features(r.EDX);
  TInstructionSupport& s = CPU.InstructionSupport;
  if (features.Has(cefLM)) s.Include(isX64);
  if (features.Has(cefExMMX)) s.Include(isExMMX);
  if (features.Has(cefEx3DNow)) s.Include(isEx3DNow);
  if (features.Has(cef3DNow)) s.Include(is3DNow);
}

void GetProcessorCacheInfo(TCPU& CPU) {
  TRegisters r;
  GetCPUID(2, r);
  // The low byte of EAX says how often leaf 2 must be queried for the full list. With 0 no
  // descriptor is applied.
  const unsigned queryCount = r.EAX & 0xFF;
  for (unsigned query = 0; query < queryCount; ++query) {
    const TConfigDescriptor bytes = DescriptorBytes(r);
    // Byte 0 is the query count, in every query.
    for (unsigned i = 1; i < bytes.size(); ++i) ApplyCacheDescriptor(CPU, bytes[i]);
    // The first answer was fetched before the loop, so another query is made only when one is
    // still due. A count of 1 decodes that answer and asks no more.
    if (query + 1 < queryCount) GetCPUID(2, r);
  }
}

void GetExtendedProcessorCacheInfo(TCPU& CPU) {
  TRegisters r;
  GetCPUID(0x80000005, r);
  // Intel and Cyrix keep the level 1 sizes that the leaf 2 descriptors gave; for the others this
  // leaf replaces them.
  if (CPU.Vendor != cvCyrix && CPU.Vendor != cvIntel) {
    CPU.CodeL1CacheSize = static_cast<uint16_t>(Bits(r.EDX, 31, 24));
    CPU.DataL1CacheSize = static_cast<uint16_t>(Bits(r.ECX, 31, 24));
  }
  GetCPUID(0x80000006, r);
  // The low 12 bits are family, model and stepping, so this matches exactly one stepping.
  if (CPU.Vendor == cvAMD && (CPU.Signature & 0xFFF) == K7DuronA0Signature) {
    CPU.L2CacheSize = 64;  // this Duron reports its level 2 size wrongly
  } else if (CPU.Vendor == cvCentaur && CPU.EffFamily == 6 &&
             (CPU.EffModel == C3Samuel2EffModel || CPU.EffModel == C3EzraEffModel)) {
    // These two models hold the size in 8 bits, not 16: ECX 0x40040120 means 64 KB here, where the
    // wider field would read 16388.
    CPU.L2CacheSize = static_cast<uint16_t>(Bits(r.ECX, 31, 24));
  } else {
    // Replaces any leaf 2 result, whatever the vendor. ECX 0x02006140 gives 0x0200, 512 KB.
    CPU.L2CacheSize = static_cast<uint16_t>(Bits(r.ECX, 31, 16));
  }
}

void VerifyOSSupportForXMMRegisters(TCPU& CPU) {
  // A processor can report SSE while the operating system has not enabled the XMM registers. All
  // three extensions go together, since each uses those registers, and GetZorvexTarget then falls
  // back to a class without them.
  if (!SysInfoPlatform().XMMProbe()) {
    CPU.InstructionSupport.Exclude(isSSE);
    CPU.InstructionSupport.Exclude(isSSE2);
    CPU.InstructionSupport.Exclude(isSSE3);
  }
}

void GetCPUInfo(TCPU& CPU) {
  CPU = TCPU{};
  // Detection never fails: whatever goes wrong ends it with what was found so far.
  try {
    if (!IsCPUID_Available()) {
      if (IsFPU_Available()) CPU.InstructionSupport.Include(isFPU);
      return;
    }
    TRegisters r;
    GetCPUID(0, r);
    const uint32_t maxCPUID = r.EAX;
    GetCPUVendor(CPU);
    if (maxCPUID >= 1) GetCPUFeatures(CPU);
    if (maxCPUID >= 2) GetProcessorCacheInfo(CPU);
    // A processor without extended leaves returns a value below 0x80000001 here, so both
    // comparisons on it fail and those leaves are never queried.
    GetCPUID(0x80000000, r);
    const uint32_t maxExCPUID = r.EAX;
    if (maxExCPUID >= 0x80000001) GetCPUExtendedFeatures(CPU);
    // Has to follow GetCPUFeatures, which would otherwise put the excluded extensions back.
    if (CPU.InstructionSupport.Has(isSSE)) VerifyOSSupportForXMMRegisters(CPU);
    if (maxExCPUID >= 0x80000006) GetExtendedProcessorCacheInfo(CPU);
  } catch (...) {
  }
}

TZorvexTarget GetZorvexTarget(const TCPU& CPU) {
  TZorvexTarget ZorvexTarget;
  const TInstructionSupport& s = CPU.InstructionSupport;
  // Tested from the most capable class down, so the first match is the best generic one. Vendor
  // rules below may replace it.
  if (s.Has(isSSE2))
    ZorvexTarget = ztBlendedSSE2;
  else if (s.Has(isSSE))
    ZorvexTarget = ztBlendedSSE;
  else if (s.Has(isFPU) && s.Has(isCMOV) && s.Has(isMMX))
    ZorvexTarget = ztBlendedMMX;
  else if (s.Has(isFPU) && s.Has(isCMOV))
    ZorvexTarget = ztBlendedIA32;
  else
    ZorvexTarget = ztRTLReplacement;

  if (CPU.Vendor == cvAMD && CPU.EffFamily == 15) {
    // The 4-bit model is compared because EffModel includes the extended part: signature 0x20FB1
    // has EffModel 43 but basic model 11, and with SSE3 becomes ztAmd64_SSE3.
    ZorvexTarget = (CPU.EffModelBasic == 3 || CPU.EffModelBasic == 11) && s.Has(isSSE3)
                       ? ztAmd64_SSE3
                       : ztAmd64;
  } else if (CPU.Vendor == cvIntel && CPU.EffFamily == 6) {
    if (CPU.EffModel == PMDothanEffModel) ZorvexTarget = ztPMD;
    if (CPU.EffModel == PMYonahEffModel) ZorvexTarget = ztPMY;
  } else if (CPU.Vendor == cvIntel && CPU.EffFamily == 15) {
    // Models other than 0 to 2 and 6 keep the generic class: model 4 with SSE2 stays
    // ztBlendedSSE2.
    if (CPU.EffModel <= 2) ZorvexTarget = ztP4N;
    if (CPU.EffModel == 6) ZorvexTarget = ztP4R;
  }
  return ZorvexTarget;
}

}  // namespace trelvik
