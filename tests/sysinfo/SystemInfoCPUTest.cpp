// Processor counting, old processor names and the processor line, on recorded processors.

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "RecordedProcessors.h"
#include "SysInfoTestSupport.h"
#include "base/Exceptions.h"
#include "sysinfo/MachineDescription.h"
#include "sysinfo/RecordedSysInfoPlatform.h"
#include "sysinfo/SystemInfoDetail.h"

namespace trelvik {
namespace {

using testing::OSErrorOf;
using SystemInfoCPUTest = testing::TClockForgettingTest;

// Each dump goes the whole way from leaves to finished line on a platform of its own, since
// Install appends leaves. The scoped object is declared after the platform and so is destroyed
// before it.
TEST_F(SystemInfoCPUTest, RecordedProcessorsGiveTheirProcessorLine) {
  for (const auto& dump : testing::RecordedProcessors()) {
    SCOPED_TRACE(dump.Name);
    TRecordedSysInfoPlatform platform;
    testing::Install(dump, platform);
    TScopedSysInfoPlatform use(platform);
    // The fixture forgets the clock only before and after the whole test. Inside the loop this
    // call keeps the clock of one platform from being carried into the next line.
    ForgetFrequencyCPU();
    EXPECT_EQ(SystemInfoCPU(), dump.ExpectCPULine);
  }
}

TEST_F(SystemInfoCPUTest, ProcessorLineWithoutBrandString) {
  struct Case {
    const char* Name;
    const char* Vendor;
    // EAX of leaf 1, from the bottom: four bits each of stepping, model and family, then two of
    // type. 0x00001634 reads as stepping 4, model 3, family 6, type 1. Bits 16 to 19 hold the
    // extended model: 0x00010F40 prints model 14 in hexadecimal, while 0x000106C2, of family 6,
    // prints C.
    uint32_t Signature;
    uint32_t MaxExtendedLeaf;
    const char* Brand;
    const char* Line;
  };
  // A brand of blanks still counts as a brand, so that line begins with " (" and no table name
  // steps in. In the last case the leading control character and blanks go, the two trailing
  // blanks stay, and the one before the bracket makes three.
  const Case cases[] = {
      {"named from the table", "GenuineIntel", 0x00000543, 0, nullptr,
       "Intel Pentium MMX (GenuineIntel, type 0, family 5, model 4, stepping 3), 2400.0 MHz"},
      {"brand leaves below 0x80000004 are not read", "AuthenticAMD", 0x00000580, 0x80000003,
       "unused", "AMD K6-2 (AuthenticAMD, type 0, family 5, model 8, stepping 0), 2400.0 MHz"},
      {"type bits", "GenuineIntel", 0x00001634, 0, nullptr,
       "Intel Pentium II [Klamath] (GenuineIntel, type 1, family 6, model 3, stepping 4), "
       "2400.0 MHz"},
      {"no row: the identification alone", "GenuineIntel", 0x000006C0, 0, nullptr,
       "GenuineIntel, type 0, family 6, model C, stepping 0, 2400.0 MHz"},
      {"extended model shown only for family 15", "GenuineIntel", 0x000106C2, 0, nullptr,
       "GenuineIntel, type 0, family 6, model C, stepping 2, 2400.0 MHz"},
      {"AMD 15 with extended model 1 has no row", "AuthenticAMD", 0x00010F40, 0, nullptr,
       "AuthenticAMD, type 0, family 00F, model 14, stepping 0, 2400.0 MHz"},
      {"brand string of blanks only", "GenuineIntel", 0x00000F29, 0x80000004, "   \t  ",
       " (GenuineIntel, type 0, family 00F, model 02, stepping 9), 2400.0 MHz"},
      {"brand string keeps inner and trailing blanks", "GenuineIntel", 0x00000F29, 0x80000004,
       "\x01  Intel  X  ",
       "Intel  X   (GenuineIntel, type 0, family 00F, model 02, stepping 9), 2400.0 MHz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordedSysInfoPlatform platform;
    platform.SetVendor(1, c.Vendor);
    platform.SetLeaf(1, {c.Signature, 0, 0, 0});
    if (c.Brand != nullptr)
      platform.SetBrand(c.MaxExtendedLeaf, c.Brand);
    else
      platform.SetLeaf(0x80000000, {c.MaxExtendedLeaf, 0, 0, 0});
    TScopedSysInfoPlatform use(platform);
    ForgetFrequencyCPU();
    EXPECT_EQ(SystemInfoCPU(), c.Line);
  }
}

// Rows hold Log, LogPerCore and CorePerPhys. {4, 2, 2} means 4 logical processors, 4 / 2 = 2 cores
// and 2 / 2 = 1 package; {2, 1, 8} divides to 0 packages and must be raised to 1. One logical
// processor adds no text. Logical processors appear only with several threads per core, cores only
// with several per package.
TEST_F(SystemInfoCPUTest, CountTexts) {
  struct Case {
    TCpuCount Count;
    const char* Text;
  };
  const Case cases[] = {
      {{1, 1, 1}, ""},
      {{1, 2, 2}, ""},
      {{2, 2, 1}, ", 2 logical CPUs, 1 physical CPUs"},
      {{2, 1, 2}, ", 2 CPU cores, 1 physical CPUs"},
      {{4, 1, 2}, ", 4 CPU cores, 2 physical CPUs"},
      {{4, 2, 2}, ", 4 logical CPUs, 2 CPU cores, 1 physical CPUs"},
      {{2, 1, 1}, ", 2 physical CPUs"},
      // Addressable cores above those allowed to the process: still one package.
      {{2, 1, 8}, ", 2 CPU cores, 1 physical CPUs"},
  };
  for (const Case& c : cases) EXPECT_EQ(CPUCountText(c.Count), c.Text) << c.Text;
}

// 2400.04 rounds down and 2400.05001 up; the extra digits avoid a near tie, whose result would
// depend on how 2400.05 is stored in binary. 1999.96 carries into the whole part.
TEST_F(SystemInfoCPUTest, DecimalSeparatorOfTheLocale) {
  EXPECT_EQ(FormatFixed1(2400.04, "."), "2400.0");
  EXPECT_EQ(FormatFixed1(2400.05001, ","), "2400,1");
  EXPECT_EQ(FormatFixed1(0.0, ","), "0,0");
  EXPECT_EQ(FormatFixed1(1999.96, "."), "2000.0");
}

// setlocale changes the whole process, so both ways out restore the former locale. Its name is
// copied into a string because a later setlocale call may overwrite the text the returned pointer
// refers to.
TEST_F(SystemInfoCPUTest, ProcessorLineUnderACommaLocale) {
  // Needs a locale with a decimal comma (for example de_DE.UTF-8, or one made with localedef
  // and found through LOCPATH).
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  bool found = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
    if (std::setlocale(LC_NUMERIC, name) != nullptr && LocaleDecimalSeparator() == ",") {
      found = true;
      break;
    }
  // A candidate without a comma may have been set before the search gave up, so the locale is
  // restored before GTEST_SKIP returns from the test.
  if (!found) {
    std::setlocale(LC_NUMERIC, saved.c_str());
    GTEST_SKIP() << "no locale with a decimal comma installed";
  }
  TRecordedSysInfoPlatform platform;
  testing::Install(testing::RecordedProcessors()[6], platform);  // Athlon 64 X2
  TScopedSysInfoPlatform use(platform);
  const std::string line = SystemInfoCPU();
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(line,
            "AMD Athlon(tm) 64 X2 Dual Core Processor 3800+ (AuthenticAMD, type 0, family 00F, "
            "model 2B, stepping 1), 2400,0 MHz, 2 CPU cores, 1 physical CPUs");
}

struct TCountCase {
  const char* Name;
  const char* Vendor;
  uint32_t MaxLeaf;
  // EBX bits 16 to 23 give the logical processors per package, and EDX bit 28 (HTT) says whether
  // that number is valid.
  TRegisters Leaf1;
  // EAX bits 26 to 31 give the cores per package minus one, for the Intel method.
  TRegisters Leaf4;
  uint32_t MaxExtendedLeaf;
  // ECX bits 0 to 7 give the cores per package minus one, for the AMD method.
  TRegisters Leaf80000008;
  std::vector<uint32_t> ApicIds;
  TCpuCount Expect;
  // 0 means the registers alone settle the count; otherwise one thread is expected for each entry
  // of ApicIds.
  uint32_t ThreadsStarted;
};

// The platform and the count belong to the caller, which can read the thread counters after the
// scoped object has gone, also when counting throws. AuthenticAMD takes the AMD method, any other
// vendor string the Intel one.
void RunCount(const TCountCase& c, TRecordedSysInfoPlatform& platform, TCpuCount& count) {
  platform.SetVendor(c.MaxLeaf, c.Vendor);
  platform.SetLeaf(1, c.Leaf1);
  // Set even when MaxLeaf is below 4, so that a count ignoring the limit is noticed: the case with
  // highest leaf 3 offers two cores here and expects one.
  platform.SetLeaf(4, c.Leaf4);
  platform.SetLeaf(0x80000000, {c.MaxExtendedLeaf, 0, 0, 0});
  platform.SetLeaf(0x80000008, c.Leaf80000008);
  platform.ApicIds = c.ApicIds;
  platform.LogicalProcessors = static_cast<uint32_t>(c.ApicIds.size());
  TScopedSysInfoPlatform use(platform);
  if (std::string(c.Vendor) == "AuthenticAMD")
    CountCPUsAMD(count);
  else
    CountCPUsIntel(count);
}

TEST_F(SystemInfoCPUTest, CountingByTheAMDAndIntelMethods) {
  constexpr uint32_t htt = 1U << 28;
  const auto logPerPhys = [](uint32_t n) { return n << 16; };
  // The field holds the count minus one, so cores(2) is 1 << 26. Its six bits allow 1 to 64; an
  // argument of 0 would wrap around.
  const auto cores = [](uint32_t n) { return TRegisters{(n - 1) << 26, 0, 0, 0}; };
  // Logical processors divided by cores decide whether threads start. AMD with 4 and 2 gives 2, so
  // they do: an odd identifier confirms 2 per core, even ones alone reduce it to 1. Intel with 2
  // and 2 gives 1 and starts none; 2 / 4 gives 0 and expects 1. Without HTT the Intel row still
  // takes two cores from leaf 4, while the AMD row counts one.
  const TCountCase cases[] = {
      {"one processor", "GenuineIntel", 1, {0x6D8, 0, 0, 0}, {}, 0, {}, {0}, {1, 1, 1}, 0},
      {"AMD HTT without leaf 0x80000008",
       "AuthenticAMD",
       1,
       {0xF48, logPerPhys(2), 0, htt},
       {},
       0x80000001,
       {0, 0, 1, 0},
       {0, 1},
       {2, 1, 1},
       0},
      {"AMD two cores",
       "AuthenticAMD",
       1,
       {0x20FB1, logPerPhys(2), 0, htt},
       {},
       0x80000008,
       {0, 0, 1, 0},
       {0, 1},
       {2, 1, 2},
       0},
      {"AMD without HTT",
       "AuthenticAMD",
       1,
       {0xF48, logPerPhys(2), 0, 0},
       {},
       0x80000008,
       {0, 0, 1, 0},
       {0, 1},
       {2, 1, 1},
       0},
      {"AMD LogPerPhys 0",
       "AuthenticAMD",
       1,
       {0xF48, 0, 0, htt},
       {},
       0x80000008,
       {0, 0, 1, 0},
       {0, 1},
       {2, 1, 1},
       0},
      {"AMD highest leaf 0",
       "AuthenticAMD",
       0,
       {0xF48, logPerPhys(2), 0, htt},
       {},
       0x80000008,
       {0, 0, 1, 0},
       {0, 1},
       {2, 1, 1},
       0},
      {"AMD two threads per core, odd APIC identifier",
       "AuthenticAMD",
       1,
       {0xA00F11, logPerPhys(4), 0, htt},
       {},
       0x80000008,
       {0, 0, 1, 0},
       {0, 1, 2, 3},
       {4, 2, 2},
       4},
      {"AMD two threads per core, all even",
       "AuthenticAMD",
       1,
       {0xA00F11, logPerPhys(4), 0, htt},
       {},
       0x80000008,
       {0, 0, 1, 0},
       {0, 2, 4, 6},
       {4, 1, 2},
       4},
      {"AMD more cores than identifiers",
       "AuthenticAMD",
       1,
       {0xA00F11, logPerPhys(2), 0, htt},
       {},
       0x80000008,
       {0, 0, 3, 0},
       {0, 1},
       {2, 1, 4},
       0},
      {"Intel Hyper-Threading, APIC 0 and 1",
       "GenuineIntel",
       5,
       {0xF34, logPerPhys(2), 0, htt},
       cores(1),
       0x80000008,
       {},
       {0, 1},
       {2, 2, 1},
       2},
      {"Intel Hyper-Threading disabled, APIC 0 and 2",
       "GenuineIntel",
       5,
       {0xF34, logPerPhys(2), 0, htt},
       cores(1),
       0x80000008,
       {},
       {0, 2},
       {2, 1, 1},
       2},
      {"Intel two cores",
       "GenuineIntel",
       10,
       {0x6F6, logPerPhys(2), 0, htt},
       cores(2),
       0x80000008,
       {},
       {0, 1},
       {2, 1, 2},
       0},
      {"Intel highest leaf below 4",
       "GenuineIntel",
       3,
       {0xF29, logPerPhys(2), 0, htt},
       cores(2),
       0x80000004,
       {},
       {0, 1},
       {2, 2, 1},
       2},
      {"Intel LogPerPhys 0",
       "GenuineIntel",
       5,
       {0xF34, 0, 0, htt},
       cores(1),
       0x80000008,
       {},
       {0, 1},
       {2, 1, 1},
       0},
      {"Intel without HTT",
       "GenuineIntel",
       10,
       {0x6F6, logPerPhys(2), 0, 0},
       cores(2),
       0x80000008,
       {},
       {0, 1},
       {2, 1, 2},
       0},
      {"Intel highest leaf 0",
       "GenuineIntel",
       0,
       {0xF34, logPerPhys(2), 0, htt},
       cores(2),
       0x80000008,
       {},
       {0, 1},
       {2, 1, 1},
       0},
      {"another vendor counts the Intel way",
       "CentaurHauls",
       1,
       {0x6A9, logPerPhys(2), 0, htt},
       {},
       0,
       {},
       {0, 3},
       {2, 2, 1},
       2},
      {"more processors than 32",
       "GenuineIntel",
       11,
       {0x406F1, logPerPhys(64), 0, htt},
       cores(32),
       0x80000008,
       {},
       std::vector<uint32_t>{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                             14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                             28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39},
       {40, 2, 32},
       40},
  };
  for (const TCountCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordedSysInfoPlatform platform;
    TCpuCount count;
    RunCount(c, platform, count);
    EXPECT_EQ(count.Log, c.Expect.Log);
    EXPECT_EQ(count.LogPerCore, c.Expect.LogPerCore);
    EXPECT_EQ(count.CorePerPhys, c.Expect.CorePerPhys);
    EXPECT_EQ(platform.ThreadsCreated, c.ThreadsStarted);
    EXPECT_EQ(platform.ThreadsRun, c.ThreadsStarted);
    // Three equal counters show that each thread created has also run and been closed.
    EXPECT_EQ(platform.ThreadsClosed, c.ThreadsStarted);
  }
}

TEST_F(SystemInfoCPUTest, HyperThreadingCheckPinsOneThreadPerProcessor) {
  // Only the thread on processor 5 reads an odd identifier: every thread must run there.
  TRecordedSysInfoPlatform platform;
  platform.LogicalProcessors = 6;
  platform.ApicIds = {0, 2, 4, 6, 8, 9};
  TScopedSysInfoPlatform use(platform);
  EXPECT_TRUE(CheckHTEnabled({6, 0, 0}));
  // Five threads stop at processor 4 and read 0, 2, 4, 6 and 8, none of them odd. With a count of
  // 0 there is no identifier to read, and the answer is false as well.
  EXPECT_FALSE(CheckHTEnabled({5, 0, 0}));
  EXPECT_FALSE(CheckHTEnabled({0, 0, 0}));
}

TEST_F(SystemInfoCPUTest, FailedThreadCallsRaiseOSErrorAfterClosingTheThreads) {
  struct Case {
    const char* Name;
    void (*Break)(TRecordedSysInfoPlatform&);
    std::string Message;
    // Threads existing when the error strikes. Creation fails at index 2, after two were made;
    // binding fails for the first thread; the wait comes after the four were made.
    uint32_t Closed;
  };
  const Case cases[] = {
      {"creation of the third thread",
       [](TRecordedSysInfoPlatform& p) {
         p.CreateThreadError = EAGAIN;
         p.CreateThreadErrorAt = 2;
       },
       "pthread_create failed. Resource temporarily unavailable", 2},
      {"binding", [](TRecordedSysInfoPlatform& p) { p.AffinityError = EINVAL; },
       "pthread_setaffinity_np failed. Invalid argument", 1},
      // The C library's own text: Windows' has none of its own for ETIMEDOUT.
      {"wait time-out", [](TRecordedSysInfoPlatform& p) { p.WaitError = ETIMEDOUT; },
       "Thread wait failed. " + std::string(std::strerror(ETIMEDOUT)), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordedSysInfoPlatform platform;
    c.Break(platform);
    // 8 logical processors per package and a zero core field make 8 threads per core, which forces
    // the thread check; the four identifiers give four threads. Expect and ThreadsStarted are not
    // read here.
    TCountCase count{
        "", "GenuineIntel", 5, {0xF34, 8U << 16, 0, 1U << 28}, {}, 0, {}, {0, 1, 2, 3}, {}, 0};
    TCpuCount result;
    // The error passes through the counting to its caller.
    EXPECT_EQ(OSErrorOf([&] { RunCount(count, platform, result); }), c.Message);
    EXPECT_EQ(platform.ThreadsClosed, c.Closed);
    EXPECT_EQ(platform.ThreadsCreated, c.Closed);
  }
}

TEST_F(SystemInfoCPUTest, FailedProcessorCountRaisesOSError) {
  TRecordedSysInfoPlatform platform;
  platform.SetVendor(1, "GenuineIntel");
  // Stays set, so each of the three calls below meets the error. It has to pass through
  // SystemInfoCPU too, because the processor line needs the count.
  platform.ProcessorCountError = EPERM;
  TScopedSysInfoPlatform use(platform);
  TCpuCount count;
  EXPECT_EQ(OSErrorOf([&] { CountCPUsIntel(count); }),
            "sched_getaffinity failed. Operation not permitted");
  EXPECT_EQ(OSErrorOf([&] { CountCPUsAMD(count); }),
            "sched_getaffinity failed. Operation not permitted");
  EXPECT_EQ(OSErrorOf([] { SystemInfoCPU(); }),
            "sched_getaffinity failed. Operation not permitted");
}

TEST_F(SystemInfoCPUTest, OldProcessorNames) {
  struct Case {
    const char* Vendor;
    // Both numbers carry the extended part above the lowest four bits: 31 is 0x1F, extended family
    // 1 over 15, and 20 is 0x14, extended model 1 over 4. ExpectEffFamily differs, as there the
    // extended family is added.
    int Family, Model;
    const char* Name;
  };
  const Case cases[] = {
      {"GenuineIntel", 4, 0, "Intel 486 DX"},
      {"GenuineIntel", 4, 1, "Intel 486 DX"},
      {"GenuineIntel", 4, 6, ""},
      {"GenuineIntel", 4, 9, "Intel 486 DX/4-WB"},
      {"GenuineIntel", 5, 2, "Intel Pentium"},
      {"GenuineIntel", 5, 3, ""},
      {"GenuineIntel", 6, 12, ""},
      {"GenuineIntel", 6, 15, "Intel Core 2 [Conroe]"},
      {"GenuineIntel", 15, 1, "Pentium 4 [Willamette]"},
      {"GenuineIntel", 15, 4, "Pentium 4 [Prescott]"},
      {"GenuineIntel", 15, 5, ""},
      {"GenuineIntel", 31, 2, ""},  // extended family 1
      {"AuthenticAMD", 4, 14, "AMD Am5x86-WT"},
      {"AuthenticAMD", 5, 3, "AMD K5"},
      {"AuthenticAMD", 5, 7, "AMD K6"},
      {"AuthenticAMD", 5, 13, "AMD K6-2+ / K6-III+"},
      {"AuthenticAMD", 6, 2, "AMD Athlon"},
      {"AuthenticAMD", 6, 6, "AMD Athlon [Palamino]"},
      {"AuthenticAMD", 6, 9, ""},
      {"AuthenticAMD", 15, 5, "AMD Athlon 64 FX / Opteron"},
      {"AuthenticAMD", 15, 20, ""},
      {"AuthenticAMD", 4, 0, ""},
      {"CyrixInstead", 5, 2, ""},
      {"CyrixInstead", 6, 0, ""},
      {"genuineintel", 5, 2, ""},
  };
  // A pair without a row must give an empty name, and the vendor is compared by exact case, as the
  // last row shows.
  for (const Case& c : cases)
    EXPECT_EQ(GetCPUName(c.Vendor, c.Family, c.Model), c.Name)
        << c.Vendor << " " << c.Family << " " << c.Model;
}

}  // namespace
}  // namespace trelvik
