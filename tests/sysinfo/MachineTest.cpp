// The real implementation on this machine: processor, affinity mask, pinned threads, clock,
// operating system and the program's own version record.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/Exceptions.h"
#include "sysinfo/CpuIdentification.h"
#include "sysinfo/MachineDescription.h"
#include "sysinfo/SystemInfoDetail.h"

namespace trelvik {
namespace {

cpu_set_t Affinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  return set;
}

uint32_t AffinityCount() {
  cpu_set_t set = Affinity();
  return static_cast<uint32_t>(CPU_COUNT(&set));
}

// Confines the calling thread to the highest processor it may use, and restores its mask.
class TConfinedToLastProcessor {
 public:
  TConfinedToLastProcessor() : FSaved(Affinity()) {
    size_t last = 0;
    for (size_t i = 0; i < CPU_SETSIZE; ++i)
      if (CPU_ISSET(i, &FSaved)) last = i;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(last, &one);
    EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  }
  ~TConfinedToLastProcessor() { sched_setaffinity(0, sizeof FSaved, &FSaved); }

 private:
  cpu_set_t FSaved;
};

TEST(Machine, IdentifiesTheProcessor) {
  TCPU CPU;
  GetCPUInfo(CPU);
  const TZorvexTarget ZorvexTarget = GetZorvexTarget(CPU);
#if defined(__x86_64__)
  EXPECT_TRUE(IsCPUID_Available());
  EXPECT_TRUE(IsFPU_Available());
  EXPECT_NE(CPU.Vendor, cvUnknown);
  // x86-64 guarantees SSE2, and Linux saves the XMM registers.
  EXPECT_TRUE(CPU.InstructionSupport.Has(isSSE2));
  EXPECT_TRUE(CPU.InstructionSupport.Has(isX64));
  EXPECT_GE(ZorvexTarget, ztBlendedSSE2);
#else
  EXPECT_EQ(CPU.Vendor, cvUnknown);
#endif
  std::cout << "CPU: " << SystemInfoCPUDetails(CPU) << ", target " << ZorvexTargetStr[ZorvexTarget]
            << ", L1 " << CPU.CodeL1CacheSize << "+" << CPU.DataL1CacheSize << " KB, L2 "
            << CPU.L2CacheSize << " KB\n";
}

TEST(Machine, CountsTheProcessorsOfTheAffinityMask) {
  for (bool amd : {true, false}) {
    TCpuCount count;
    if (amd)
      CountCPUsAMD(count);
    else
      CountCPUsIntel(count);
    EXPECT_EQ(count.Log, AffinityCount());
    EXPECT_GE(count.LogPerCore, 1U);
    EXPECT_GE(count.CorePerPhys, 1U);
  }
}

TEST(Machine, HyperThreadingCheckRunsOneThreadPerAllowedProcessor) {
  const uint32_t n = AffinityCount();
  EXPECT_NO_THROW(CheckHTEnabled({n, 0, 0}));
  // Beyond the mask there is no processor to bind to.
  try {
    CheckHTEnabled({n + 1, 0, 0});
    ADD_FAILURE() << "no error";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), "pthread_setaffinity_np failed. Invalid argument");
  }
}

TEST(Machine, ConfinedToOneProcessorCountsAndPinsWithoutError) {
  TConfinedToLastProcessor confined;
  TCpuCount count;
  CountCPUsIntel(count);
  EXPECT_EQ(count.Log, 1U);
  CountCPUsAMD(count);
  EXPECT_EQ(count.Log, 1U);
  EXPECT_NO_THROW(CheckHTEnabled({1, 0, 0}));
  EXPECT_THROW(CheckHTEnabled({2, 0, 0}), EOSError);
}

TEST(Machine, ProcessorLineAndClock) {
  const std::string line = SystemInfoCPU();
  EXPECT_NE(line.find(" MHz"), std::string::npos) << line;
  EXPECT_GT(CalculateFrequencyCPU(), 0.0);
  std::cout << "Processor line: " << line << "\n";
}

TEST(Machine, ClockMeasuredApartGivesTheProcessorLine) {
  ForgetFrequencyCPU();
  StartProcessorClockMeasurement();
  const std::string line = SystemInfoCPU();
  EXPECT_NE(line.find(" MHz"), std::string::npos) << line;
  EXPECT_GT(CalculateFrequencyCPU(), 0.0);
  // Left running: the program's end joins it, while the tests after this one go on.
  ForgetFrequencyCPU();
  StartProcessorClockMeasurement();
}

TEST(Machine, OperatingSystemLine) {
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  const std::string line = SystemInfoWindows();
  EXPECT_NE(line.find(" (Linux."), std::string::npos) << line;
  EXPECT_EQ(line.substr(line.size() - std::string(u.machine).size()), u.machine) << line;
  std::ifstream osRelease("/etc/os-release");
  if (osRelease) {
    std::stringstream text;
    text << osRelease.rdbuf();
    const std::string name = OSReleasePrettyName(text.str());
    if (!name.empty()) {
      EXPECT_EQ(line.rfind(name + " (Linux.", 0), 0U) << line;
    }
  }
  std::cout << "OS line: " << line << "\n";
}

// The program file has one name throughout the program: the link resolved, as the data files
// and the report beside it are found.
TEST(Machine, ProgramFileIsTheResolvedPath) {
  const std::filesystem::path file = RealSysInfoPlatform().ProgramFileName();
  EXPECT_EQ(file.filename(), "sysinfo_machine_tests");
  EXPECT_EQ(file, std::filesystem::canonical("/proc/self/exe"));
}

TEST(Machine, ProgramVersion) {
  EXPECT_EQ(GetFormattedVersion(), "0.6.0");
}

bool Has(const std::vector<std::string>& Names, const std::string& Name) {
  return std::find(Names.begin(), Names.end(), Name) != Names.end();
}

// Moved here from tests/results/MachineInfoTest.cpp with the description itself; the log
// header's line comes from the same description.
TEST(MachineDescriptionTest, ThisMachineIsDescribedFromItsOwnQueries) {
  const TMachineDescription M = DescribeMachine();
  TCPU CPU;
  GetCPUInfo(CPU);
  char Host[256] = {};
  ASSERT_EQ(gethostname(Host, sizeof Host - 1), 0);
  EXPECT_EQ(M.HostName, Host);
  utsname U{};
  ASSERT_EQ(uname(&U), 0);
  EXPECT_EQ(M.KernelVersion, U.release);
  EXPECT_EQ(M.Architecture, U.machine);
  EXPECT_EQ(M.VendorId.size(), 12u);
  // Every x86-64 processor has these, as features and as extensions the program may use.
  EXPECT_TRUE(Has(M.Features, "fpu"));
  EXPECT_TRUE(Has(M.Features, "sse2"));
  EXPECT_TRUE(Has(M.Features, "lm"));
  EXPECT_TRUE(Has(M.InstructionSupport, "SSE2"));
  EXPECT_EQ(M.CPU.Signature, CPU.Signature);
  EXPECT_EQ(M.ZorvexTarget, GetZorvexTarget(CPU));
  EXPECT_GE(M.Count.Log, 1u);
  EXPECT_GE(M.Count.LogPerCore, 1u);
  EXPECT_GT(M.ClockHz, 0);
  EXPECT_EQ(M.OSLine, SystemInfoWindows());
  EXPECT_EQ(M.ProcessorLine, SystemInfoCPU());
  EXPECT_EQ(M.CompilerSettings, SystemInfoCompilerSettings());
  EXPECT_EQ(MachineHeaderLine(M), "OS: \"" + SystemInfoWindows() + "\". CPU :\"" + SystemInfoCPU() +
                                      " / " + SystemInfoCPUDetails(CPU) + "\".");
}

// The description carries the identification it is given, so the log header, the caption and
// the results' machine all name one processor.
TEST(MachineDescriptionTest, CarriesTheIdentificationItIsGiven) {
  TCPU Given;
  Given.Vendor = cvCentaur;
  Given.Signature = 0x6A9;
  Given.InstructionSupport.Include(isMMX);
  Given.InstructionSupport.Include(isSSE);
  const TMachineDescription M = DescribeMachine(Given, ztBlendedSSE);
  EXPECT_EQ(M.CPU.Vendor, cvCentaur);
  EXPECT_EQ(M.CPU.Signature, 0x6A9u);
  EXPECT_EQ(M.ZorvexTarget, ztBlendedSSE);
  EXPECT_EQ(M.ProcessorDetails, "Centaur (VIA) MMX SSE");
  EXPECT_EQ(M.InstructionSupport, (std::vector<std::string>{"MMX", "SSE"}));
}

}  // namespace
}  // namespace trelvik
