/*
 * Turns the feature bits that CPUID reports into a list of short names. CpuidFeatureNames first
 * asks for the highest leaf of the standard and of the extended range, then queries only feature
 * leaves within those limits. AddBits translates a whole register with the table that belongs to
 * it. The names come leaf by leaf, by rising bit number within a register, and nothing is kept
 * between calls.
 */
#include "sysinfo/CpuFeatureNames.h"

#include <array>

namespace trelvik {
namespace {

using TBitNames = std::array<const char*, 32>;

// Names as the Linux kernel shows them in /proc/cpuinfo, so that the lists compare with what
// people paste from there; nullptr where a bit is reserved or has no common name.
constexpr TBitNames Leaf1Edx = {"fpu",  "vme",   "de",    "pse",     "tsc",   "msr", "pae",  "mce",
                                "cx8",  "apic",  nullptr, "sep",     "mtrr",  "pge", "mca",  "cmov",
                                "pat",  "pse36", "pn",    "clflush", nullptr, "dts", "acpi", "mmx",
                                "fxsr", "sse",   "sse2",  "ss",      "ht",    "tm",  "ia64", "pbe"};
// The position in a table is the bit number, so a bit without a name needs its nullptr to keep the
// later ones in place: bit 16 has none here, and "pcid" stands at 17.
constexpr TBitNames Leaf1Ecx = {"pni",    "pclmulqdq", "dtes64",  "monitor", "ds_cpl",
                                "vmx",    "smx",       "est",     "tm2",     "ssse3",
                                "cid",    "sdbg",      "fma",     "cx16",    "xtpr",
                                "pdcm",   nullptr,     "pcid",    "dca",     "sse4_1",
                                "sse4_2", "x2apic",    "movbe",   "popcnt",  "tsc_deadline_timer",
                                "aes",    "xsave",     "osxsave", "avx",     "f16c",
                                "rdrand", "hypervisor"};
// All 32 bits have a name here, so this register never yields a numbered one.
constexpr TBitNames Leaf7Ebx = {
    "fsgsbase",   "tsc_adjust", "sgx",        "bmi1",     "hle",      "avx2",     "fdp_excptn_only",
    "smep",       "bmi2",       "erms",       "invpcid",  "rtm",      "cqm",      "zero_fcs_fds",
    "mpx",        "rdt_a",      "avx512f",    "avx512dq", "rdseed",   "adx",      "smap",
    "avx512ifma", "pcommit",    "clflushopt", "clwb",     "intel_pt", "avx512pf", "avx512er",
    "avx512cd",   "sha_ni",     "avx512bw",   "avx512vl"};
constexpr TBitNames Leaf7Ecx = {
    "prefetchwt1", "avx512vbmi",   "umip",          "pku",       "ospke",
    "waitpkg",     "avx512_vbmi2", "cet_ss",        "gfni",      "vaes",
    "vpclmulqdq",  "avx512_vnni",  "avx512_bitalg", "tme",       "avx512_vpopcntdq",
    nullptr,       "la57",         nullptr,         nullptr,     nullptr,
    nullptr,       nullptr,        "rdpid",         "kl",        "bus_lock_detect",
    "cldemote",    nullptr,        "movdiri",       "movdir64b", "enqcmd",
    "sgx_lc",      "pks"};
// Fourteen entries stand before "serialize", which makes it bit 14; a new name has to replace the
// nullptr at its own bit and must not be inserted between two entries.
constexpr TBitNames Leaf7Edx = {nullptr,
                                nullptr,
                                "avx512_4vnniw",
                                "avx512_4fmaps",
                                "fsrm",
                                "uintr",
                                nullptr,
                                nullptr,
                                "avx512_vp2intersect",
                                "srbds_ctrl",
                                "md_clear",
                                "rtm_always_abort",
                                nullptr,
                                "tsx_force_abort",
                                "serialize",
                                "hybrid_cpu",
                                "tsxldtrk",
                                nullptr,
                                "pconfig",
                                "arch_lbr",
                                "ibt",
                                nullptr,
                                "amx_bf16",
                                "avx512_fp16",
                                "amx_tile",
                                "amx_int8",
                                "spec_ctrl",
                                "intel_stibp",
                                "flush_l1d",
                                "arch_capabilities",
                                "core_capabilities",
                                "spec_ctrl_ssbd"};
// A set bit without a name is still reported, by number: bit 14 comes out as
// cpuid_80000001_ecx_14.
constexpr TBitNames Ext1Ecx = {
    "lahf_lm",    "cmp_legacy",  "svm",           "extapic", "cr8_legacy",  "abm",
    "sse4a",      "misalignsse", "3dnowprefetch", "osvw",    "ibs",         "xop",
    "skinit",     "wdt",         nullptr,         "lwp",     "fma4",        "tce",
    nullptr,      "nodeid_msr",  nullptr,         "tbm",     "topoext",     "perfctr_core",
    "perfctr_nb", nullptr,       "bpext",         "ptsc",    "perfctr_llc", "mwaitx",
    nullptr,      nullptr};
// Bits that repeat leaf 1's EDX on AMD processors are left out: they are reported once.
constexpr TBitNames Ext1Edx = {
    nullptr, nullptr,    nullptr,   nullptr,   nullptr, nullptr, nullptr,    nullptr,
    nullptr, nullptr,    nullptr,   "syscall", nullptr, nullptr, nullptr,    nullptr,
    nullptr, nullptr,    nullptr,   "mp",      "nx",    nullptr, "mmxext",   nullptr,
    nullptr, "fxsr_opt", "pdpe1gb", "rdtscp",  nullptr, "lm",    "3dnowext", "3dnow"};
// The leaf 1 EDX bits that leaf 0x80000001 repeats (and so are not reported again).
constexpr uint32_t Ext1EdxRepeats = 0x0183F3FF;

// Appends a name for each bit that is set in Bits and clear in Skip. Where the table has nullptr,
// the name is put together from leaf, register and bit, so that an unknown feature stays visible:
// bit 10 of leaf 1's EDX gives cpuid_1_edx_10.
void AddBits(std::vector<std::string>& Names, uint32_t Bits, const TBitNames& Table,
             const char* Leaf, const char* Register, uint32_t Skip = 0) {
  for (unsigned Bit = 0; Bit < 32; ++Bit) {
    if (((Bits >> Bit) & 1U) == 0 || ((Skip >> Bit) & 1U) != 0) continue;
    Names.push_back(Table[Bit] ? std::string(Table[Bit])
                               : std::string("cpuid_") + Leaf + "_" + Register + "_" +
                                     std::to_string(Bit));
  }
}

}  // namespace

std::vector<std::string> CpuidFeatureNames(TCpuidQuery Cpuid) {
  std::vector<std::string> Names;
  // Leaf 0 returns the highest standard leaf. Intel processors answer a query beyond it with the
  // data of another leaf, which would be read as features, hence the test before each query.
  const uint32_t MaxLeaf = Cpuid(0).EAX;
  // Kept for the extended leaf below; it stays 0 when leaf 1 cannot be read, and then no repeated
  // bit is skipped.
  uint32_t Leaf1Edx = 0;
  if (MaxLeaf >= 1) {
    const TRegisters R = Cpuid(1);
    Leaf1Edx = R.EDX;
    // The local variable hides the table of the same name, so the table needs its namespace in
    // front.
    AddBits(Names, R.EDX, trelvik::Leaf1Edx, "1", "edx");
    AddBits(Names, R.ECX, Leaf1Ecx, "1", "ecx");
  }
  if (MaxLeaf >= 7) {
    const TRegisters R = Cpuid(7);
    AddBits(Names, R.EBX, Leaf7Ebx, "7", "ebx");
    AddBits(Names, R.ECX, Leaf7Ecx, "7", "ecx");
    AddBits(Names, R.EDX, Leaf7Edx, "7", "edx");
  }
  // The extended leaves have a maximum of their own, independent of the one from leaf 0; an answer
  // below 0x80000001 skips them all.
  const uint32_t MaxExtended = Cpuid(0x80000000).EAX;
  if (MaxExtended >= 0x80000001) {
    const TRegisters R = Cpuid(0x80000001);
    AddBits(Names, R.ECX, Ext1Ecx, "80000001", "ecx");
    // A repeated bit is skipped only if leaf 1 has reported it. With bit 23 set in both, "mmx"
    // from leaf 1 stands alone; set only here, it appears as cpuid_80000001_edx_23.
    AddBits(Names, R.EDX, Ext1Edx, "80000001", "edx", Ext1EdxRepeats & Leaf1Edx);
  }
  // Bit 8 tells that the time stamp counter runs at a constant rate in all power states. It is the
  // only bit taken from this leaf, so it needs no table.
  if (MaxExtended >= 0x80000007 && (Cpuid(0x80000007).EDX & (1U << 8)) != 0)
    Names.emplace_back("invariant_tsc");
  return Names;
}

}  // namespace trelvik
