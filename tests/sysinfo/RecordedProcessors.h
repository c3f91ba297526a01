/*
 * Supplies recorded processors as test data: raw CPUID answers and processor identifiers on one
 * side, the results expected from them on the other. A test walks or indexes the shared table,
 * installs an entry into a recorded platform, puts that platform in use and compares what
 * identification returns with the entry's expected fields. Instruction sets are compared as text,
 * which a helper builds in a fixed order. Each entry needs a fresh platform, because leaves are
 * appended to it.
 */
#pragma once
// CPUID register dumps of real processors (leaves as the processors report them), with what
// identification must make of them. Shared by the detection and the description tests.

#include <cstdint>
#include <string>
#include <vector>

#include "sysinfo/CpuIdentification.h"
#include "sysinfo/RecordedSysInfoPlatform.h"

namespace trelvik::testing {

// One CPUID answer: the leaf asked for and its registers in the order EAX, EBX, ECX, EDX, so the
// first number of a leaf 1 entry is the processor signature.
struct TLeafDump {
  uint32_t Leaf;
  TRegisters Registers;
};

// Entries are filled by position, so a field added or moved here shifts the meaning of each
// initializer in the table. The fields down to ApicIds are input for Install; the rest are results
// that Install does not touch.
struct TProcessorDump {
  const char* Name;
  // When false, Install sets no leaf, and the entry's vendor, leaf limits, brand and Leaves have
  // no effect.
  bool HasCpuid;
  bool HasFPU;
  const char* Vendor;  // leaf 0 vendor string
  // Highest standard leaf reported. It decides whether leaf 4, with the core count of Intel
  // processors, can be used: Northwood reports 2 and has no such leaf, Prescott reports 5 and
  // does.
  uint32_t MaxLeaf;
  uint32_t MaxExtendedLeaf;
  const char* Brand;  // nullptr: no brand string leaves
  // Leaves 0 and 0x80000000 and the brand string's leaves are left out, because Install sets them
  // from the fields above.
  std::vector<TLeafDump> Leaves;
  // The position is the processor number, the value its APIC identifier, and the length the
  // processor count. Gaps are allowed: Coffee Lake goes from 5 to 8 and still counts 12.
  std::vector<uint32_t> ApicIds;  // one per logical processor

  // What identification must give.
  TVendor ExpectVendor;
  // Family 15 adds the extended family and puts the extended model in the model's upper four bits.
  // Signature 0x00A00F11 gives 15 + 10 = 25 and model 1; 0x00020FB1 gives family 15 and model 0x2B
  // = 43. Family 6 expects the base numbers alone, so 0x000906EA gives 6 and 14.
  uint8_t ExpectEffFamily, ExpectEffModel;
  // Sizes in KB, 0 where none is found. The upper half of ECX in leaf 0x80000006 normally holds
  // the level 2 size: 0x10008040 gives 0x1000 = 4096. Duron and Samuel 2 are the exceptions and
  // expect 64. ExpectL3 is 0 in each entry.
  uint16_t ExpectCodeL1, ExpectDataL1, ExpectL2, ExpectL3;
  // Must match InstructionNames exactly: its spelling, its order and single blanks between the
  // names. No support at all is the empty string.
  const char* ExpectInstructions;
  // The target does not follow from the instruction sets alone: Cyrix MII and VIA C3 both have
  // MMX, yet the first expects Blended_MMX and the second RTLReplacement.
  const char* ExpectTarget;
  const char* ExpectDetails;
  // Leading blanks of Brand are dropped. Cyrix MII, without a brand, starts at the vendor string,
  // and a processor without CPUID leaves just the comma and the clock.
  const char* ExpectCPULine;  // with the recorded clock of 2400.0 MHz
};

// Installs a dump into a recorded platform.
inline void Install(const TProcessorDump& Dump, TRecordedSysInfoPlatform& Platform) {
  // Both flags are set outside the CPUID branch, because an FPU can exist without CPUID: the 486
  // entry expects FPU as its one instruction set.
  Platform.HasCpuid = Dump.HasCpuid;
  Platform.HasFPU = Dump.HasFPU;
  if (Dump.HasCpuid) {
    Platform.SetVendor(Dump.MaxLeaf, Dump.Vendor);
    if (Dump.Brand != nullptr)
      Platform.SetBrand(Dump.MaxExtendedLeaf, Dump.Brand);
    else
      Platform.SetLeaf(0x80000000, {Dump.MaxExtendedLeaf, 0, 0, 0});
    // Appends to the leaf's list instead of replacing it, so a second dump installed into the same
    // platform would leave the first one's answers in front.
    for (const TLeafDump& leaf : Dump.Leaves) Platform.Leaves[leaf.Leaf].push_back(leaf.Registers);
  }
  Platform.ApicIds = Dump.ApicIds;
  Platform.LogicalProcessors = static_cast<uint32_t>(Dump.ApicIds.size());
}

// Instruction support as the member names, for readable comparisons.
inline std::string InstructionNames(TInstructionSupport Support) {
  // The position in this list is the numeric value of the TInstructions member, so the order must
  // follow that type.
  static const char* const kNames[] = {"FPU",  "TSC",   "CX8",     "SEP",  "CMOV",    "MMX",
                                       "FXSR", "SSE",   "SSE2",    "SSE3", "MONITOR", "CX16",
                                       "X64",  "ExMMX", "Ex3DNow", "3DNow"};
  std::string text;
  // The bound is the length of kNames. A new member needs a name and a higher bound, or it stays
  // out of the text and the comparisons miss it.
  for (int i = 0; i < 16; ++i) {
    if (!Support.Has(static_cast<TInstructions>(i))) continue;
    // The blank goes in front of each name but the first, so members 1, 2 and 5 give "TSC CX8 MMX"
    // and an empty set gives an empty string.
    if (!text.empty()) text += ' ';
    text += kNames[i];
  }
  return text;
}

// Reading an entry, with Coffee Lake: leaf 1 EBX 0x00100800 gives 16 logical processors per
// package, and leaf 4 EAX 0x1C004121 gives (value >> 26) + 1 = 8 cores, so 16 / 8 = 2 threads per
// core. The 12 identifiers then make 12 / 2 = 6 cores and, as 6 is below 8, one package.
inline const std::vector<TProcessorDump>& RecordedProcessors() {
  // Built on the first call and kept until the program ends, so references to entries stay valid
  // between tests. Position matters: the comma locale test takes entry 6, the Athlon 64 X2, by
  // index.
  static const std::vector<TProcessorDump> kDumps = {
      {"Pentium 4 Northwood 2.4C with Hyper-Threading (F29)",
       true,
       true,
       "GenuineIntel",
       2,
       0x80000004,
       "              Intel(R) Pentium(R) 4 CPU 2.40GHz",
       {{1, {0x00000F29, 0x00020809, 0x00004400, 0xBFEBFBFF}},
        {2, {0x665B5001, 0, 0, 0x007B7040}},
        {0x80000001, {0, 0, 0, 0}}},
       {0, 1},
       cvIntel,
       15,
       2,
       12,
       8,
       512,
       0,
       "FPU TSC CX8 SEP CMOV MMX FXSR SSE SSE2",
       "Northwood",
       "Intel MMX SSE SSE2",
       "Intel(R) Pentium(R) 4 CPU 2.40GHz (GenuineIntel, type 0, family 00F, model 02, "
       "stepping 9), 2400.0 MHz, 2 logical CPUs, 1 physical CPUs"},

      {"Pentium 4 Prescott 3.0E (F34)",
       true,
       true,
       "GenuineIntel",
       5,
       0x80000008,
       "              Intel(R) Pentium(R) 4 CPU 3.00GHz",
       {{1, {0x00000F34, 0x00010800, 0x0000441D, 0xBFEBFBFF}},
        {2, {0x605B5001, 0, 0, 0x007C7040}},
        {4, {0x00000121, 0x01C0003F, 0x0000001F, 0}},
        {0x80000001, {0, 0, 0, 0}},
        {0x80000006, {0, 0, 0x04008040, 0}}},
       {0},
       cvIntel,
       15,
       3,
       12,
       16,
       1024,
       0,
       "FPU TSC CX8 SEP CMOV MMX FXSR SSE SSE2 SSE3 MONITOR",
       "Blended_SSE2",
       "Intel MMX SSE SSE2 SSE3",
       "Intel(R) Pentium(R) 4 CPU 3.00GHz (GenuineIntel, type 0, family 00F, model 03, "
       "stepping 4), 2400.0 MHz"},

      {"Pentium D Presler (F64)",
       true,
       true,
       "GenuineIntel",
       6,
       0x80000008,
       "Intel(R) Pentium(R) D CPU 2.80GHz",
       {{1, {0x00000F64, 0x00020800, 0x0000E43D, 0xBFEBFBFF}},
        {2, {0x605B5001, 0, 0, 0x007D7040}},
        {4, {0x04000121, 0x01C0003F, 0x0000001F, 0}},
        {0x80000001, {0, 0, 0, 0x20100000}},
        {0x80000006, {0, 0, 0x08008040, 0}}},
       {0, 2},
       cvIntel,
       15,
       6,
       12,
       16,
       2048,
       0,
       "FPU TSC CX8 SEP CMOV MMX FXSR SSE SSE2 SSE3 MONITOR CX16 X64",
       "Presler",
       "Intel MMX SSE SSE2 SSE3",
       "Intel(R) Pentium(R) D CPU 2.80GHz (GenuineIntel, type 0, family 00F, model 06, "
       "stepping 4), 2400.0 MHz, 2 CPU cores, 1 physical CPUs"},

      {"Pentium M 745 Dothan (6D8)",
       true,
       true,
       "GenuineIntel",
       2,
       0x80000004,
       "        Intel(R) Pentium(R) M processor 1.80GHz",
       {{1, {0x000006D8, 0x00000816, 0x00000180, 0xAFE9FBFF}},
        {2, {0x02B3B001, 0x000000F0, 0, 0x2C04307D}},
        {0x80000001, {0, 0, 0, 0}}},
       {0},
       cvIntel,
       6,
       13,
       32,
       32,
       2048,
       0,
       "FPU TSC CX8 SEP CMOV MMX FXSR SSE SSE2",
       "Dothan",
       "Intel MMX SSE SSE2",
       "Intel(R) Pentium(R) M processor 1.80GHz (GenuineIntel, type 0, family 6, model D, "
       "stepping 8), 2400.0 MHz"},

      {"Core Duo T2500 Yonah (6E8)",
       true,
       true,
       "GenuineIntel",
       10,
       0x80000008,
       "Genuine Intel(R) CPU           T2500  @ 2.00GHz",
       {{1, {0x000006E8, 0x00020800, 0x0000C1A9, 0xBFE9FBFF}},
        {2, {0x02B3B001, 0x000000F0, 0, 0x2C04307D}},
        {4, {0x04000121, 0x01C0003F, 0x0000003F, 0}},
        {0x80000001, {0, 0, 0, 0x00100000}},
        {0x80000006, {0, 0, 0x08006040, 0}}},
       {0, 1},
       cvIntel,
       6,
       14,
       32,
       32,
       2048,
       0,
       "FPU TSC CX8 SEP CMOV MMX FXSR SSE SSE2 SSE3 MONITOR",
       "Yonah",
       "Intel MMX SSE SSE2 SSE3",
       "Genuine Intel(R) CPU           T2500  @ 2.00GHz (GenuineIntel, type 0, family 6, "
       "model E, stepping 8), 2400.0 MHz, 2 CPU cores, 1 physical CPUs"},

      {"Core 2 Duo E6600 Conroe (6F6)",
       true,
       true,
       "GenuineIntel",
       10,
       0x80000008,
       "Intel(R) Core(TM)2 CPU          6600  @ 2.40GHz",
       {{1, {0x000006F6, 0x00020800, 0x0000E3BD, 0xBFEBFBFF}},
        {2, {0x05B0B101, 0x005657F0, 0, 0x2CB43049}},
        {4, {0x04000121, 0x01C0003F, 0x0000003F, 0x00000001}},
        {0x80000001, {0, 0, 0x00000001, 0x20100000}},
        {0x80000006, {0, 0, 0x10008040, 0}}},
       {0, 1},
       cvIntel,
       6,
       15,
       32,
       32,
       4096,
       0,
       "FPU TSC CX8 SEP CMOV MMX FXSR SSE SSE2 SSE3 MONITOR CX16 X64",
       "Blended_SSE2",
       "Intel MMX SSE SSE2 SSE3",
       "Intel(R) Core(TM)2 CPU          6600  @ 2.40GHz (GenuineIntel, type 0, family 6, "
       "model F, stepping 6), 2400.0 MHz, 2 CPU cores, 1 physical CPUs"},

      {"Athlon 64 X2 3800+ Manchester, SSE3 (20FB1)",
       true,
       true,
       "AuthenticAMD",
       1,
       0x80000018,
       "AMD Athlon(tm) 64 X2 Dual Core Processor 3800+",
       {{1, {0x00020FB1, 0x00020800, 0x00000001, 0x178BFBFF}},
        {0x80000001, {0x00020FB1, 0x000008D1, 0x0000001F, 0xEBD3FBFF}},
        {0x80000005, {0xFF08FF08, 0xFF20FF20, 0x40020140, 0x40020140}},
        {0x80000006, {0, 0x42004200, 0x02008140, 0}},
        {0x80000008, {0x00003028, 0, 0x00000001, 0}}},
       {0, 1},
       cvAMD,
       15,
       43,
       64,
       64,
       512,
       0,
       "FPU TSC CX8 SEP CMOV MMX FXSR SSE SSE2 SSE3 X64 ExMMX Ex3DNow 3DNow",
       "AMD_64X2",
       "AMD MMX SSE SSE2 SSE3",
       "AMD Athlon(tm) 64 X2 Dual Core Processor 3800+ (AuthenticAMD, type 0, family 00F, "
       "model 2B, stepping 1), 2400.0 MHz, 2 CPU cores, 1 physical CPUs"},

      {"Athlon 64 3200+ ClawHammer, no SSE3 (F48)",
       true,
       true,
       "AuthenticAMD",
       1,
       0x80000018,
       "AMD Athlon(tm) 64 Processor 3200+",
       {{1, {0x00000F48, 0x00000800, 0, 0x078BFBFF}},
        {0x80000001, {0x00000F48, 0x00000106, 0, 0xE1D3FBFF}},
        {0x80000005, {0xFF08FF08, 0xFF20FF20, 0x40020140, 0x40020140}},
        {0x80000006, {0, 0x42004200, 0x04008140, 0}},
        {0x80000008, {0x00003028, 0, 0, 0}}},
       {0},
       cvAMD,
       15,
       4,
       64,
       64,
       1024,
       0,
       "FPU TSC CX8 SEP CMOV MMX FXSR SSE SSE2 X64 ExMMX Ex3DNow 3DNow",
       "AMD_64",
       "AMD MMX SSE SSE2",
       "AMD Athlon(tm) 64 Processor 3200+ (AuthenticAMD, type 0, family 00F, model 04, "
       "stepping 8), 2400.0 MHz"},

      // Reports a level 2 size of 1 KB; the real size is 64 KB.
      {"Duron Spitfire A0 (630)",
       true,
       true,
       "AuthenticAMD",
       1,
       0x80000006,
       "AMD Duron(tm) Processor",
       {{1, {0x00000630, 0, 0, 0x0183F9FF}},
        {0x80000001, {0x00000730, 0, 0, 0xC1C3F9FF}},
        {0x80000005, {0x0408FF08, 0xFF18FF0C, 0x40020140, 0x40020140}},
        {0x80000006, {0, 0x41004100, 0x00018140, 0}}},
       {0},
       cvAMD,
       6,
       3,
       64,
       64,
       64,
       0,
       "FPU TSC CX8 SEP CMOV MMX FXSR ExMMX Ex3DNow 3DNow",
       "Blended_MMX",
       "AMD MMX",
       "AMD Duron(tm) Processor (AuthenticAMD, type 0, family 6, model 3, stepping 0), "
       "2400.0 MHz"},

      // Samuel 2 reports its level 2 size in bits 31..24 of leaf 0x80000006 ECX.
      {"VIA C3 Samuel 2 (673)",
       true,
       true,
       "CentaurHauls",
       1,
       0x80000006,
       "VIA Samuel 2",
       {{1, {0x00000673, 0, 0, 0x00803135}},
        {0x80000001, {0x00000673, 0, 0, 0x80803135}},
        {0x80000005, {0, 0x08800880, 0x40040120, 0x40040120}},
        {0x80000006, {0, 0, 0x40040120, 0}}},
       {0},
       cvCentaur,
       6,
       7,
       64,
       64,
       64,
       0,
       "FPU TSC CX8 MMX 3DNow",
       "RTLReplacement",
       "Centaur (VIA) MMX",
       "VIA Samuel 2 (CentaurHauls, type 0, family 6, model 7, stepping 3), 2400.0 MHz"},

      // On Cyrix leaf 2 descriptor 0x70 is a TLB and 0x80 the level 1 cache.
      {"Cyrix MII (600)",
       true,
       true,
       "CyrixInstead",
       2,
       0,
       nullptr,
       {{1, {0x00000600, 0, 0, 0x0080A135}}, {2, {0x00807001, 0, 0, 0}}},
       {0},
       cvCyrix,
       6,
       0,
       8,
       8,
       0,
       0,
       "FPU TSC CX8 CMOV MMX",
       "Blended_MMX",
       "Cyrix MMX",
       "CyrixInstead, type 0, family 6, model 0, stepping 0, 2400.0 MHz"},

      {"486 without CPUID, with FPU",
       false,
       true,
       "",
       0,
       0,
       nullptr,
       {},
       {0},
       cvUnknown,
       0,
       0,
       0,
       0,
       0,
       0,
       "FPU",
       "RTLReplacement",
       "Unknown",
       ", 2400.0 MHz"},

      {"386 without CPUID and FPU",
       false,
       false,
       "",
       0,
       0,
       nullptr,
       {},
       {0},
       cvUnknown,
       0,
       0,
       0,
       0,
       0,
       0,
       "",
       "RTLReplacement",
       "Unknown",
       ", 2400.0 MHz"},

      // The machine these tests were written on, a KVM guest with 15 processors.
      {"AMD EPYC Milan (A00F11), 15 virtual processors",
       true,
       true,
       "AuthenticAMD",
       0x10,
       0x80000022,
       "AMD EPYC",
       {{1, {0x00A00F11, 0x0E100800, 0xFFFA3203, 0x178BFBFD}},
        {2, {0, 0, 0, 0}},
        {0x80000001, {0x00A00F11, 0x40000000, 0x004003F3, 0x2FD3FBFD}},
        {0x80000005, {0xFF40FF40, 0xFF40FF40, 0x20080140, 0x20080140}},
        {0x80000006, {0x48002200, 0x68004200, 0x02006140, 0x08009140}},
        {0x80000008, {0x00303030, 0x131AD205, 0x0000700E, 0}}},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
       cvAMD,
       25,
       1,
       32,
       32,
       512,
       0,
       "FPU TSC CX8 SEP CMOV MMX FXSR SSE SSE2 SSE3 CX16 X64 ExMMX",
       "Blended_SSE2",
       "AMD MMX SSE SSE2 SSE3",
       "AMD EPYC (AuthenticAMD, type 0, family 0AF, model 01, stepping 1), 2400.0 MHz, "
       "15 CPU cores, 1 physical CPUs"},

      // Family 6 ignores the extended model, so this Coffee Lake (model E, extended model 9)
      // reads as model 14, the Yonah class. Leaf 4 counts 8 addressable cores for 6 present.
      {"Core i7-8700 Coffee Lake with Hyper-Threading (906EA)",
       true,
       true,
       "GenuineIntel",
       0x16,
       0x80000008,
       "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz",
       {{1, {0x000906EA, 0x00100800, 0x7FFAFBFF, 0xBFEBFBFF}},
        {2, {0x00FEFF01, 0x000000F0, 0, 0}},
        {4, {0x1C004121, 0x01C0003F, 0x0000003F, 0}},
        {0x80000001, {0, 0, 0x00000121, 0x2C100800}},
        {0x80000006, {0, 0, 0x01006040, 0}}},
       {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13},
       cvIntel,
       6,
       14,
       0,
       0,
       256,
       0,
       "FPU TSC CX8 SEP CMOV MMX FXSR SSE SSE2 SSE3 MONITOR CX16 X64",
       "Yonah",
       "Intel MMX SSE SSE2 SSE3",
       "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz (GenuineIntel, type 0, family 6, model E, "
       "stepping A), 2400.0 MHz, 12 logical CPUs, 6 CPU cores, 1 physical CPUs"},
  };
  return kDumps;
}

}  // namespace trelvik::testing
