/*
 * Runs processor detection against scripted CPUID answers and checks the description and target
 * class that come out. In most tests a platform object is loaded with register values, GetCPUInfo
 * turns them into a TCPU, and GetZorvexTarget picks the class from that TCPU alone. The fixture
 * holds both results, so a test can call Detect several times and compare after each call. Two
 * tests take a shorter way: one fills the TCPU by hand to reach the class choice directly, the
 * other asks only for the FPU probe.
 */
#include "sysinfo/CpuIdentification.h"

#include <gtest/gtest.h>

#include "RecordedProcessors.h"
#include "sysinfo/RecordedSysInfoPlatform.h"

namespace trelvik {
namespace {

using testing::InstructionNames;
using testing::RecordedProcessors;

// What one detection on a recorded platform found, as start-up keeps it.
class CpuIdentification : public ::testing::Test {
 protected:
  // The platform has to be fully set up before this call, because the leaves are read inside
  // GetCPUInfo. The class is taken last since it is worked out from the CPU just filled. Both
  // members are overwritten, so a second call in the same test does not need a new fixture.
  void Detect(TRecordedSysInfoPlatform& Platform) {
    TScopedSysInfoPlatform use(Platform);
    GetCPUInfo(CPU);
    ZorvexTarget = GetZorvexTarget(CPU);
  }
  // The enumerator is the index into the name table, so a failed expectation prints a class name
  // instead of a number.
  std::string TargetName() const { return std::string(ZorvexTargetStr[ZorvexTarget]); }

  // Filled with noise first: detection starts from scratch.
  TCPU CPU = NoiseCPU();
  // Only a starting value: Detect or the test itself assigns it before TargetName is read.
  TZorvexTarget ZorvexTarget = ztAmd64;

 private:
  // Values that would show up if detection left a field alone: a level 3 size of 999 KB, a vendor
  // other than the ones expected, and a full set of instruction bits where the tests expect few or
  // none.
  static TCPU NoiseCPU() {
    TCPU Noise;
    Noise.Vendor = cvRise;
    Noise.L3CacheSize = 999;
    Noise.InstructionSupport = TInstructionSupport(0xFFFF);
    return Noise;
  }
};

TEST_F(CpuIdentification, RecordedProcessorsGiveTheirDescriptionAndClass) {
  for (const auto& dump : RecordedProcessors()) {
    SCOPED_TRACE(dump.Name);
    // A new platform for each dump, so leaves that only an earlier dump had cannot answer for this
    // one.
    TRecordedSysInfoPlatform platform;
    testing::Install(dump, platform);
    Detect(platform);
    EXPECT_EQ(CPU.Vendor, dump.ExpectVendor);
    EXPECT_EQ(CPU.EffFamily, dump.ExpectEffFamily);
    EXPECT_EQ(CPU.EffModel, dump.ExpectEffModel);
    EXPECT_EQ(CPU.CodeL1CacheSize, dump.ExpectCodeL1);
    EXPECT_EQ(CPU.DataL1CacheSize, dump.ExpectDataL1);
    EXPECT_EQ(CPU.L2CacheSize, dump.ExpectL2);
    EXPECT_EQ(CPU.L3CacheSize, dump.ExpectL3);
    EXPECT_EQ(InstructionNames(CPU.InstructionSupport), dump.ExpectInstructions);
    EXPECT_EQ(TargetName(), dump.ExpectTarget);
  }
}

TEST_F(CpuIdentification, SignatureAndEffectiveFamilyAndModel) {
  struct Case {
    uint32_t Signature;
    uint8_t Family, Model, ModelBasic;
  };
  // Worked example: 0x00020FB1 has family 15, model 0xB and extended model 2, giving model 0x2B
  // and basic model 11. In 0x00A00F11 the extended family 10 is added to 15, giving 25. In the
  // last row 15 + 255 = 270 is kept in 8 bits as 14.
  const Case cases[] = {
      {0x00000F29, 15, 2, 2},
      {0x00020FB1, 15, 0x2B, 11},
      {0x00A00F11, 25, 1, 1},
      {0x000106A5, 6, 10, 10},  // family 6 keeps its 4-bit model despite extended model 1
      {0x00010671, 6, 7, 7},
      {0x0FFF0FF0, static_cast<uint8_t>(15 + 255), 255, 15},  // the 8-bit sum wraps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Signature);
    TRecordedSysInfoPlatform platform;
    platform.SetVendor(1, "GenuineIntel");
    platform.SetLeaf(1, {c.Signature, 0, 0, 0});
    Detect(platform);
    EXPECT_EQ(CPU.Signature, c.Signature);
    EXPECT_EQ(CPU.EffFamily, c.Family);
    EXPECT_EQ(CPU.EffModel, c.Model);
    EXPECT_EQ(CPU.EffModelBasic, c.ModelBasic);
  }
}

TEST_F(CpuIdentification, VendorStringsMatchExactly) {
  // The enumerators double as indexes into VendorIDString. The loop stops before cvSiS because the
  // 12-character SiS string is expected to miss, as the second loop checks.
  for (int v = cvAMD; v < cvSiS; ++v) {
    TRecordedSysInfoPlatform platform;
    platform.SetVendor(0, VendorIDString[static_cast<size_t>(v)]);
    Detect(platform);
    EXPECT_EQ(CPU.Vendor, v) << VendorIDString[static_cast<size_t>(v)];
  }
  // Case, a missing trailing blank and the 12-character SiS form all miss.
  for (const char* id : {"genuineintel", "UMC UMC UMC", "SiS SiS SiS ", "GenuineIotel"}) {
    // The last string differs from Intel's in a single letter, so a comparison of only part of the
    // string would be caught here.
    TRecordedSysInfoPlatform platform;
    platform.SetVendor(0, id);
    Detect(platform);
    EXPECT_EQ(CPU.Vendor, cvUnknown) << id;
  }
}

TEST_F(CpuIdentification, UnknownVendorStillDecodesFeaturesCachesAndGenericClass) {
  TRecordedSysInfoPlatform platform;
  testing::Install(RecordedProcessors()[0], platform);  // Northwood
  // Must follow Install, which brings the dump's own vendor. With the vendor gone the family and
  // model no longer select a specific class, and SSE2 in the feature list leads to the generic
  // Blended_SSE2.
  platform.SetVendor(2, "SiS SiS SiS ");
  Detect(platform);
  EXPECT_EQ(VendorStr[CPU.Vendor], "Unknown");
  EXPECT_EQ(InstructionNames(CPU.InstructionSupport), "FPU TSC CX8 SEP CMOV MMX FXSR SSE SSE2");
  EXPECT_EQ(CPU.L2CacheSize, 512);
  EXPECT_EQ(TargetName(), "Blended_SSE2");
}

TEST_F(CpuIdentification, SEPIsTrustedFromIntelSignature0x633) {
  struct Case {
    const char* Vendor;
    uint32_t Signature;
    bool Sep;
  };
  // The signature is compared after masking: 0xF000C632 becomes 0x00000632, just below 0x633, so
  // SEP is dropped. 0x00010632 keeps its extended model bit and is therefore above the threshold,
  // although its low 12 bits are below it.
  const Case cases[] = {
      {"GenuineIntel", 0x00000632, false}, {"GenuineIntel", 0x00000633, true},
      {"GenuineIntel", 0xF000C632, false},  // bits 31..28 and 15..14 are masked off
      {"GenuineIntel", 0x00010632, true},   // extended model counts
      {"AuthenticAMD", 0x00000612, true},   // the threshold is Intel's only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Signature);
    TRecordedSysInfoPlatform platform;
    platform.SetVendor(1, c.Vendor);
    // EDX bit 11 is the SEP flag. It is set in each case, so a false result can only come from the
    // signature rule.
    platform.SetLeaf(1, {c.Signature, 0, 0, 1U << 11});
    Detect(platform);
    EXPECT_EQ(CPU.InstructionSupport.Has(isSEP), c.Sep);
  }
}

TEST_F(CpuIdentification, MonitorOnlyOnIntel) {
  for (const char* vendor : {"GenuineIntel", "AuthenticAMD", "CentaurHauls"}) {
    TRecordedSysInfoPlatform platform;
    platform.SetVendor(1, vendor);
    // The registers are in the order EAX, EBX, ECX, EDX, and ECX bit 3 is the MONITOR flag. The
    // same leaf goes to all three vendors, which leaves the vendor string as the only difference.
    platform.SetLeaf(1, {0x6F6, 0, 1U << 3, 0});
    Detect(platform);
    EXPECT_EQ(CPU.InstructionSupport.Has(isMONITOR), std::string(vendor) == "GenuineIntel")
        << vendor;
  }
}

TEST_F(CpuIdentification, WithoutOSSupportForXMMOnlyTheSSEMembersGo) {
  TRecordedSysInfoPlatform platform;
  testing::Install(RecordedProcessors()[2], platform);  // Presler: SSE3, CX16, X64
  // SSE, SSE2 and SSE3 leave the list, while FXSR, MONITOR and CX16 stay although they arrived
  // with the same leaf.
  platform.XMMEnabled = false;
  Detect(platform);
  EXPECT_EQ(InstructionNames(CPU.InstructionSupport),
            "FPU TSC CX8 SEP CMOV MMX FXSR MONITOR CX16 X64");
  // The specific class still wins; the generic one is what changes.
  EXPECT_EQ(TargetName(), "Presler");
  // This processor has no class of its own, so losing the SSE members moves it down to the best
  // generic class its FPU, CMOV and MMX still allow.
  TRecordedSysInfoPlatform conroe;
  testing::Install(RecordedProcessors()[5], conroe);  // generic class only
  conroe.XMMEnabled = false;
  Detect(conroe);
  EXPECT_EQ(TargetName(), "Blended_MMX");
}

TEST_F(CpuIdentification, WithoutCPUIDOnlyTheFPUIsProbed) {
  for (bool fpu : {false, true}) {
    TRecordedSysInfoPlatform platform;
    // The vendor set below would turn up as cvIntel if CPUID were read after all. Even with an FPU
    // the class stays RTLReplacement, since the generic classes also need CMOV.
    platform.HasCpuid = false;
    platform.HasFPU = fpu;
    platform.SetVendor(5, "GenuineIntel");  // must not be read
    Detect(platform);
    EXPECT_EQ(CPU.Vendor, cvUnknown);
    EXPECT_EQ(InstructionNames(CPU.InstructionSupport), fpu ? "FPU" : "");
    EXPECT_EQ(TargetName(), "RTLReplacement");
  }
}

TEST_F(CpuIdentification, CacheDescriptorOrderAndQueries) {
  struct Case {
    const char* Name;
    std::vector<TRegisters> Leaf2;
    uint16_t Code, Data, L2, L3;
  };
  // Bytes are taken from the lowest up, and the lowest byte of EAX is the query count. 0x7B402201
  // means one query: 0x22 sets level 3 to 512, 0x40 finds no level 2 yet and does nothing, 0x7B
  // sets level 2 to 512. In 0x407B2201 the 0x40 comes last and clears level 3. In the fourth case
  // level 2 goes 512, 1024, then 512 again from 0x86 in the top byte of EDX.
  const Case cases[] = {
      {"query count 0 does nothing", {{0x2C7B2200, 0, 0, 0}}, 0, 0, 0, 0},
      {"0x40 before level 2 changes nothing", {{0x7B402201, 0, 0, 0}}, 0, 0, 512, 512},
      {"0x40 after level 2 clears level 3", {{0x407B2201, 0, 0, 0}}, 0, 0, 512, 0},
      {"later descriptors overwrite, all 15 bytes looked at even with bit 31 set",
       {{0x7C7B0601, 0, 0, 0x86000000}},
       8,
       0,
       512,
       0},
      {"byte 0 is skipped in every query, and the second query is made",
       {{0x00000C02, 0, 0, 0}, {0x0000307D, 0, 0, 0}},
       32,
       16,
       0,
       0},
      {"trace cache sizes", {{0x72000001, 0, 0, 0}}, 32, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordedSysInfoPlatform platform;
    platform.SetVendor(2, "GenuineIntel");
    // One element for each query, in order. In the two-query case the second answer begins with
    // 0x7D, which would set level 2 to 2048 if its lowest byte were not skipped; only 0x30 after
    // it counts.
    platform.Leaves[2] = c.Leaf2;
    Detect(platform);
    EXPECT_EQ(CPU.CodeL1CacheSize, c.Code);
    EXPECT_EQ(CPU.DataL1CacheSize, c.Data);
    EXPECT_EQ(CPU.L2CacheSize, c.L2);
    EXPECT_EQ(CPU.L3CacheSize, c.L3);
  }
}

TEST_F(CpuIdentification, EveryDescriptorOfTheTable) {
  struct Case {
    uint8_t Descriptor;
    uint16_t Code, Data, L2, L3;
  };
  // Sizes for Intel; 0x80 only counts on Cyrix and NSC, 0x70 everywhere else.
  const Case cases[] = {
      {0x06, 8, 0, 0, 0},    {0x08, 16, 0, 0, 0},   {0x0A, 0, 8, 0, 0},    {0x0C, 0, 16, 0, 0},
      {0x22, 0, 0, 0, 512},  {0x23, 0, 0, 0, 1024}, {0x25, 0, 0, 0, 2048}, {0x29, 0, 0, 0, 4096},
      {0x2C, 0, 32, 0, 0},   {0x30, 32, 0, 0, 0},   {0x39, 0, 0, 128, 0},  {0x3B, 0, 0, 128, 0},
      {0x3C, 0, 0, 256, 0},  {0x40, 0, 0, 0, 0},    {0x41, 0, 0, 128, 0},  {0x42, 0, 0, 256, 0},
      {0x43, 0, 0, 512, 0},  {0x44, 0, 0, 1024, 0}, {0x45, 0, 0, 2048, 0}, {0x60, 0, 16, 0, 0},
      {0x66, 0, 8, 0, 0},    {0x67, 0, 16, 0, 0},   {0x68, 0, 32, 0, 0},   {0x70, 12, 0, 0, 0},
      {0x71, 16, 0, 0, 0},   {0x72, 32, 0, 0, 0},   {0x78, 0, 0, 1024, 0}, {0x79, 0, 0, 128, 0},
      {0x7A, 0, 0, 256, 0},  {0x7B, 0, 0, 512, 0},  {0x7C, 0, 0, 1024, 0}, {0x7D, 0, 0, 2048, 0},
      {0x7F, 0, 0, 512, 0},  {0x80, 0, 0, 0, 0},    {0x82, 0, 0, 256, 0},  {0x83, 0, 0, 512, 0},
      {0x84, 0, 0, 1024, 0}, {0x85, 0, 0, 2048, 0}, {0x86, 0, 0, 512, 0},  {0x87, 0, 0, 1024, 0},
      {0x49, 0, 0, 0, 0},    {0xFF, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Descriptor));
    TRecordedSysInfoPlatform platform;
    platform.SetVendor(2, "GenuineIntel");
    // Byte 0 asks for one query and byte 1 carries the descriptor: 0x2C gives 0x00002C01. The
    // other bytes are 0 and add nothing, so the sizes found belong to this descriptor alone. 0x40
    // therefore meets no level 2 and leaves all sizes at 0.
    platform.SetLeaf(2, {0x01U | (uint32_t{c.Descriptor} << 8), 0, 0, 0});
    Detect(platform);
    EXPECT_EQ(CPU.CodeL1CacheSize, c.Code);
    EXPECT_EQ(CPU.DataL1CacheSize, c.Data);
    EXPECT_EQ(CPU.L2CacheSize, c.L2);
    EXPECT_EQ(CPU.L3CacheSize, c.L3);
  }
  TRecordedSysInfoPlatform nsc;
  nsc.SetVendor(2, "Geode by NSC");
  // 0x80 is read first and sets both level 1 sizes to 8. The 0x70 after it would raise the code
  // size to 12 on other vendors, so a code size of 8 shows that it is ignored here.
  nsc.SetLeaf(2, {0x00708001, 0, 0, 0});
  Detect(nsc);
  EXPECT_EQ(CPU.CodeL1CacheSize, 8);
  EXPECT_EQ(CPU.DataL1CacheSize, 8);
}

TEST_F(CpuIdentification, ExtendedCacheLevel2Rules) {
  struct Case {
    const char* Name;
    const char* Vendor;
    uint32_t Signature;
    uint32_t Ecx6;
    uint16_t L1, L2;
  };
  // Level 2 is normally the upper half of ECX: 0x00408140 gives 0x0040 = 64, and 0x10008040 gives
  // 0x1000 = 4096. The C3 Ezra takes only the top byte, 0x40 = 64, where the upper half would read
  // 0x4004. The first Duron row reports 0x0200 = 512 but must still give 64, and the second
  // reports 0.
  const Case cases[] = {
      {"Duron A0 whatever it reports", "AuthenticAMD", 0x00000630, 0x02008140, 64, 64},
      {"Duron A0 signature in the low 12 bits", "AuthenticAMD", 0x00100630, 0, 64, 64},
      {"other AMD", "AuthenticAMD", 0x00000631, 0x00408140, 64, 64},
      {"C3 Ezra", "CentaurHauls", 0x00000686, 0x40040120, 64, 64},
      {"C3 Nehemiah uses bits 31..16", "CentaurHauls", 0x00000698, 0x00408140, 64, 64},
      {"Intel replaces the descriptors' level 2 size, keeps its level 1", "GenuineIntel",
       0x000006F6, 0x10008040, 0, 4096},
      {"Cyrix keeps its level 1", "CyrixInstead", 0x00000600, 0x00808140, 0, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordedSysInfoPlatform platform;
    platform.SetVendor(2, c.Vendor);
    platform.SetLeaf(1, {c.Signature, 0, 0, 0});
    // A size that none of the rows expects, so a vendor whose extended leaf was not used would
    // show 512.
    platform.SetLeaf(2, {0x007B0001, 0, 0, 0});  // level 2 512 KB from the descriptors
    platform.SetLeaf(0x80000000, {0x80000006, 0, 0, 0});
    // The top byte of ECX and of EDX is a level 1 size, 0x40 = 64 KB, for data and code. Intel and
    // Cyrix are offered the same values and must still end with 0, because the descriptor above
    // sets no level 1 size.
    platform.SetLeaf(0x80000005, {0, 0, 0x40020140, 0x40020140});
    platform.SetLeaf(0x80000006, {0, 0, c.Ecx6, 0});
    Detect(platform);
    EXPECT_EQ(CPU.CodeL1CacheSize, c.L1);
    EXPECT_EQ(CPU.DataL1CacheSize, c.L1);
    EXPECT_EQ(CPU.L2CacheSize, c.L2);
  }
}

TEST_F(CpuIdentification, AFailingQueryEndsDetectionKeepingWhatWasFound) {
  TRecordedSysInfoPlatform platform;
  testing::Install(RecordedProcessors()[2], platform);  // Presler
  // The failure must not escape from GetCPUInfo, or Detect would never reach the class choice. X64
  // is missing from the list below, unlike in the test without XMM support, because it is reported
  // by the extended leaves that come after this point.
  platform.ThrowOnLeaf = 0x80000000;
  Detect(platform);
  EXPECT_EQ(CPU.Vendor, cvIntel);
  EXPECT_EQ(CPU.L2CacheSize, 2048);  // from the descriptors, before the failure
  EXPECT_EQ(InstructionNames(CPU.InstructionSupport),
            "FPU TSC CX8 SEP CMOV MMX FXSR SSE SSE2 SSE3 MONITOR CX16");
  EXPECT_EQ(TargetName(), "Presler");
}

TEST_F(CpuIdentification, TargetClassFromTheDescription) {
  // Starts from an empty set, so each case has exactly the members it names.
  const auto set = [](std::initializer_list<TInstructions> members) {
    TInstructionSupport s;
    for (TInstructions m : members) s.Include(m);
    return s;
  };
  const TInstructionSupport sse2 = set({isFPU, isCMOV, isMMX, isSSE, isSSE2});
  const TInstructionSupport sse3 = set({isFPU, isCMOV, isMMX, isSSE, isSSE2, isSSE3});
  struct Case {
    const char* Name;
    TVendor Vendor;
    uint8_t Family, Model, ModelBasic;
    TInstructionSupport Support;
    const char* Target;
  };
  // Vendor, family and model are tried before the instruction set: Intel 6/13 with nothing but an
  // FPU is still Dothan. For AMD family 15, the dual-core class needs basic model 3 or 11 together
  // with SSE3: model 0x7B has basic model 11 and qualifies, while basic model 15 gives AMD_64.
  // What matches no specific class falls to the generic ones, which go by the instruction set.
  const Case cases[] = {
      {"SSE without SSE2", cvUnknown, 6, 8, 8, set({isFPU, isCMOV, isMMX, isSSE}), "Blended_SSE"},
      {"FPU CMOV MMX", cvUnknown, 6, 0, 0, set({isFPU, isCMOV, isMMX}), "Blended_MMX"},
      {"FPU CMOV", cvUnknown, 6, 0, 0, set({isFPU, isCMOV}), "Blended_IA32"},
      {"CMOV MMX without FPU", cvUnknown, 6, 0, 0, set({isCMOV, isMMX}), "RTLReplacement"},
      {"AMD basic 11 any extended model SSE3", cvAMD, 15, 0x7B, 11, sse3, "AMD_64X2"},
      {"AMD basic 3 SSE3", cvAMD, 15, 0x23, 3, sse3, "AMD_64X2"},
      {"AMD basic 11 without SSE3", cvAMD, 15, 0x2B, 11, sse2, "AMD_64"},
      {"AMD basic 15 SSE3", cvAMD, 15, 0x4F, 15, sse3, "AMD_64"},
      {"AMD family 16", cvAMD, 16, 2, 2, sse3, "Blended_SSE2"},
      {"AMD family 15 without SSE at all", cvAMD, 15, 4, 4, set({isFPU}), "AMD_64"},
      {"Intel 15/0", cvIntel, 15, 0, 0, sse2, "Northwood"},
      {"Intel 15/1", cvIntel, 15, 1, 1, sse2, "Northwood"},
      {"Intel 15/3", cvIntel, 15, 3, 3, sse3, "Blended_SSE2"},
      {"Intel 15/4", cvIntel, 15, 4, 4, sse3, "Blended_SSE2"},
      {"Intel 15/6", cvIntel, 15, 6, 6, sse3, "Presler"},
      {"Intel 15/7", cvIntel, 15, 7, 7, sse3, "Blended_SSE2"},
      {"Intel 6/13", cvIntel, 6, 13, 13, sse2, "Dothan"},
      {"Intel 6/14", cvIntel, 6, 14, 14, sse3, "Yonah"},
      {"Intel 6/15", cvIntel, 6, 15, 15, sse3, "Blended_SSE2"},
      {"Intel 6/13 without SSE2 is still Dothan", cvIntel, 6, 13, 13, set({isFPU}), "Dothan"},
      {"Centaur 6/13", cvCentaur, 6, 13, 13, sse2, "Blended_SSE2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clears the fixture's noise and the previous case's values, so the class depends only on the
    // fields set below.
    CPU = TCPU{};
    CPU.Vendor = c.Vendor;
    CPU.EffFamily = c.Family;
    CPU.EffModel = c.Model;
    CPU.EffModelBasic = c.ModelBasic;
    CPU.InstructionSupport = c.Support;
    ZorvexTarget = GetZorvexTarget(CPU);
    EXPECT_EQ(TargetName(), c.Target);
  }
}

TEST_F(CpuIdentification, FPUProbeReadsStatusAndControlWord) {
  // The probe decides on the words alone: status 0 and control word low bits all set.
  struct Probe final : TRecordedSysInfoPlatform {
    uint16_t Status = 0, Control = 0x037F;
    // Hands back the case's words through the references, so the result does not depend on the FPU
    // of the machine running the test.
    void X87Probe(uint16_t& S, uint16_t& C) override {
      S = Status;
      C = Control;
    }
  };
  struct Case {
    uint16_t Status, Control;
    bool Available;
  };
  // The control word passes when its low six bits are set and bit 12 is clear: 0x037F and 0x003F
  // pass, 0x103F fails on bit 12, and 0x033E fails on bit 0. A status other than 0 fails even with
  // a good control word.
  const Case cases[] = {{0, 0x037F, true},
                        {0, 0x003F, true},
                        {0x5A5A, 0x037F, false},
                        {0, 0x103F, false},
                        {0, 0x033E, false}};
  for (const Case& c : cases) {
    Probe probe;
    probe.Status = c.Status;
    probe.Control = c.Control;
    // The probe has to be installed before the call below, which takes no platform argument.
    TScopedSysInfoPlatform use(probe);
    EXPECT_EQ(IsFPU_Available(), c.Available) << c.Status << " " << c.Control;
  }
}

}  // namespace
}  // namespace trelvik
