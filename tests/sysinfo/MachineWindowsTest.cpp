// The real implementation on this Windows machine: processor, affinity mask, pinned threads,
// clock, the Windows version line and the program's own version resource. The Linux twin is
// MachineTest.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "base/Exceptions.h"
#include "sysinfo/CpuIdentification.h"
#include "sysinfo/MachineDescription.h"
#include "sysinfo/SystemInfoDetail.h"

// After our headers: <windows.h> defines the platform identifiers MachineDescription.h declares.
#include <windows.h>

namespace trelvik {
namespace {

// The call fills both masks; the process's own is the one returned, since its threads can be bound
// to no processor outside it. If the query fails, the test is marked failed and the mask stays 0.
DWORD_PTR ProcessMask() {
  DWORD_PTR process = 0, system = 0;
  EXPECT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  return process;
}

// Mask & (Mask - 1) clears the lowest set bit, so the loop runs once per set bit: 1011 goes to
// 1010, 1000 and 0, which gives 3. An empty mask gives 0.
uint32_t MaskCount(DWORD_PTR Mask) {
  uint32_t n = 0;
  for (; Mask != 0; Mask &= Mask - 1) ++n;
  return n;
}

TEST(MachineWindows, CountsAndPinsTheProcessorsOfTheAffinityMask) {
  const uint32_t n = MaskCount(ProcessMask());
  for (bool amd : {true, false}) {
    TCpuCount count;
    if (amd)
      CountCPUsAMD(count);
    else
      CountCPUsIntel(count);
    EXPECT_EQ(count.Log, n);
    EXPECT_GE(count.LogPerCore, 1U);
    EXPECT_GE(count.CorePerPhys, 1U);
  }
  EXPECT_NO_THROW(CheckHTEnabled({n, 0, 0}));
  // Thread n + 1 has no allowed processor left, so binding it must fail. The try block lets both
  // the message and the error code be examined.
  try {
    CheckHTEnabled({n + 1, 0, 0});
    ADD_FAILURE() << "no error";
  } catch (const EOSError& e) {
    // The reason is the system's text, which differs between Windows and Wine.
    EXPECT_EQ(e.Message().rfind("SetThreadAffinityMask failed. ", 0), 0u) << e.Message();
    // The prefix alone would satisfy the check above, so this one demands that a system text
    // follows it.
    EXPECT_GT(e.Message().size(), std::string("SetThreadAffinityMask failed. ").size());
    EXPECT_EQ(e.ErrorCode, ERROR_INVALID_PARAMETER);
  }
}

TEST(MachineWindows, ConfinedToOneProcessorCountsAndPinsWithoutError) {
  const DWORD_PTR saved = ProcessMask();
  // The loop shifts last upwards until no bit of saved lies above it: for 0110 it goes 1, 2, 4 and
  // stops, as 0110 & ~0111 is 0.
  DWORD_PTR last = 1;
  while ((saved & ~(last | (last - 1))) != 0) last <<= 1;
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), last));
  TCpuCount count;
  CountCPUsIntel(count);
  EXPECT_EQ(count.Log, 1U);
  EXPECT_NO_THROW(CheckHTEnabled({1, 0, 0}));
  EXPECT_THROW(CheckHTEnabled({2, 0, 0}), EOSError);
  // The mask belongs to the whole process, so without this step later tests would stay confined to
  // one processor.
  SetProcessAffinityMask(GetCurrentProcess(), saved);
}

TEST(MachineWindows, ProcessorLineAndClock) {
  const std::string line = SystemInfoCPU();
  EXPECT_NE(line.find(" MHz"), std::string::npos) << line;
  EXPECT_GT(CalculateFrequencyCPU(), 0.0);
  std::cout << "Processor line: " << line << "\n";
}

TEST(MachineWindows, WindowsLineIsTheVersionQuerysAnswer) {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExA(&v));
  const std::string numbers = " (NT." + std::to_string(v.dwMajorVersion) + "." +
                              std::to_string(v.dwMinorVersion) + "." +
                              std::to_string(v.dwBuildNumber) + ") " + v.szCSDVersion;
  const std::string line = SystemInfoWindows();
  // Must hold before the subtraction below, which would wrap around on a shorter line.
  ASSERT_GE(line.size(), numbers.size()) << line;
  EXPECT_EQ(line.substr(line.size() - numbers.size()), numbers) << line;
  std::cout << "OS line: " << line << "\n";
}

TEST(MachineWindows, ProgramFileAndVersionResource) {
  const std::filesystem::path file = RealSysInfoPlatform().ProgramFileName();
  EXPECT_EQ(file.filename(), "sysinfo_machine_tests.exe");
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(GetFormattedVersion(), "0.6.0");
  TVersion ver;
  EXPECT_EQ(GetModuleVersionHVT(file.string(), ver, true), "0.6.0.43");
  EXPECT_EQ(GetModuleVersionHVT((file.parent_path() / "no-such.exe").string(), ver, false),
            "No version info");
  EXPECT_EQ(ver.Major, 0);
}

TEST(MachineWindows, ThisMachineIsDescribedFromItsOwnQueries) {
  const TMachineDescription M = DescribeMachine();
  wchar_t host[256];
  // On entry this is the buffer's capacity in characters; on success it becomes the name's length
  // without the terminating null, which the check of HostName relies on.
  DWORD size = 256;
  ASSERT_TRUE(GetComputerNameExW(ComputerNameDnsHostname, host, &size));
  EXPECT_EQ(M.HostName.size(), size);
  EXPECT_FALSE(M.Architecture.empty());
  EXPECT_EQ(M.VendorId.size(), 12u);
  EXPECT_TRUE(std::find(M.InstructionSupport.begin(), M.InstructionSupport.end(), "SSE2") !=
              M.InstructionSupport.end());
  EXPECT_EQ(M.OSLine, SystemInfoWindows());
  EXPECT_GT(M.ClockHz, 0);
}

}  // namespace
}  // namespace trelvik
