#include "results/MachineInfo.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

// The record renders the machine description as it is; the description itself is tested in
// tests/sysinfo.
TEST(MachineInfoTest, TheRecordCarriesTheMachineDescription) {
  TMachineDescription D;
  D.CPU.Vendor = cvAMD;
  D.CPU.Signature = 0x00830F12;
  D.CPU.EffFamily = 0x17;
  D.CPU.EffModel = 0x31;
  D.ZorvexTarget = ztAmd64_SSE3;
  D.VendorId = "AuthenticAMD";
  D.Brand = "AMD EPYC 7B12";
  D.InstructionSupport = {"FPU", "SSE2"};
  D.Features = {"fpu", "sse2", "lm"};
  D.Count = {16, 2, 4};  // 16 logical processors, 2 per core, 4 cores per package
  D.ClockHz = 2250.5e6;
  D.HostName = "box";
  D.KernelVersion = "6.1.0-18-amd64";
  D.Architecture = "x86_64";
  D.OSLine = "Debian GNU/Linux 12 (bookworm) (Linux.6.1.0) x86_64";
  const TMachineInfo M = MachineRecord(D);
  EXPECT_EQ(M.HostName, "box");
  EXPECT_EQ(M.Cpu.Vendor, VendorStr[cvAMD]);
  EXPECT_EQ(M.Cpu.VendorId, "AuthenticAMD");
  EXPECT_EQ(M.Cpu.Family, 0x17);
  EXPECT_EQ(M.Cpu.Model, 0x31);
  EXPECT_EQ(M.Cpu.Signature, 0x00830F12u);
  EXPECT_EQ(M.Cpu.Stepping, 2);
  EXPECT_EQ(M.Cpu.Brand, "AMD EPYC 7B12");
  EXPECT_EQ(M.Cpu.Target, ZorvexTargetStr[ztAmd64_SSE3]);
  EXPECT_EQ(M.Cpu.InstructionSupport, D.InstructionSupport);
  EXPECT_EQ(M.Cpu.Features, D.Features);
  EXPECT_EQ(M.Cpu.LogicalCpus, 16);
  EXPECT_EQ(M.Cpu.Cores, 8);
  EXPECT_EQ(M.Cpu.Packages, 2);
  EXPECT_DOUBLE_EQ(M.Cpu.ClockMHz, 2250.5);
  // A count that could not be made is left out, not divided by.
  D.Count = TCpuCount();
  EXPECT_EQ(MachineRecord(D).Cpu.Cores, 0);
  EXPECT_EQ(M.OS, D.OSLine);
  EXPECT_EQ(M.KernelVersion, "6.1.0-18-amd64");
  EXPECT_EQ(M.Architecture, "x86_64");
}

TEST(MachineInfoTest, TheBuildIsNamed) {
  const TBuildInfo B = DescribeBuild();
  EXPECT_FALSE(B.Compiler.empty());
  EXPECT_EQ(B.CompilerSettings.size(), 8u);  // "R- Q- O+"
  EXPECT_EQ(B.BuildType, TRELVIK_TEST_BUILD_TYPE);
}

}  // namespace
}  // namespace trelvik
