// The processor side of the machine description: counting of logical processors, cores and
// packages, and the names of processors too old for a brand string. The clock is in
// SystemInfoClock.cpp.

#include <algorithm>
#include <vector>

#include "base/Exceptions.h"
#include "sysinfo/CpuIdentification.h"
#include "sysinfo/MachineDescription.h"
#include "sysinfo/SysInfoPlatform.h"
#include "sysinfo/SystemInfoDetail.h"

namespace trelvik {
namespace {

constexpr uint32_t HTTBit = 1U << 28;  // leaf 1 EDX

// Counts the processors this process may run on, which can be fewer than the machine has. A failed
// query raises EOSError.
uint32_t LogicalProcessors() {
  uint32_t count = 0;
  if (int e = SysInfoPlatform().LogicalProcessorCount(count); e != 0)
    RaiseOSError(SysInfoPlatform().CallName(TPlatformCall::ProcessorMask), e);
  return count;
}

// One family and an inclusive range of models: {5, 0, 2} covers models 0, 1 and 2 of family 5.
struct TNameRow {
  int Family;
  int ModelFirst;
  int ModelLast;
  const char* Name;
};

constexpr TNameRow kIntelNames[] = {
    {4, 0, 1, "Intel 486 DX"},
    {4, 2, 2, "Intel 486 SX"},
    {4, 3, 3, "Intel 486 DX/2"},
    {4, 4, 4, "Intel 486 SL"},
    {4, 5, 5, "Intel 486 SX/2"},
    {4, 7, 7, "Intel 486 DX/2-WB"},
    {4, 8, 8, "Intel 486 DX/4"},
    {4, 9, 9, "Intel 486 DX/4-WB"},
    {5, 0, 2, "Intel Pentium"},
    {5, 4, 4, "Intel Pentium MMX"},
    {5, 7, 7, "Intel Mobile Pentium"},
    {5, 8, 8, "Intel Mobile Pentium MMX"},
    {6, 1, 1, "Intel Pentium Pro"},
    {6, 3, 3, "Intel Pentium II [Klamath]"},
    {6, 5, 5, "Intel Pentium II [Deschutes]"},
    {6, 6, 6, "Intel Celeron [Mendocino]"},
    {6, 7, 7, "Intel Pentium III [Katmai]"},
    {6, 8, 8, "Intel Pentium III [Coppermine]"},
    {6, 9, 9, "Intel Pentium M [Banias]"},
    {6, 10, 10, "Intel Pentium III Xeon"},
    {6, 11, 11, "Intel Pentium III"},
    {6, 13, 13, "Intel Pentium M [Dothan]"},
    {6, 14, 14, "Intel Core [Yonah]"},
    {6, 15, 15, "Intel Core 2 [Conroe]"},
    {15, 0, 1, "Pentium 4 [Willamette]"},
    {15, 2, 2, "Pentium 4 [Northwood]"},
    {15, 3, 4, "Pentium 4 [Prescott]"},
};

constexpr TNameRow kAMDNames[] = {
    {4, 3, 3, "AMD 486 DX/2"},
    {4, 7, 7, "AMD 486 DX/2-WB"},
    {4, 8, 8, "AMD 486 DX/4"},
    {4, 9, 9, "AMD 486 DX/4-WB"},
    {4, 14, 14, "AMD Am5x86-WT"},
    {4, 15, 15, "AMD Am5x86-WB"},
    {5, 0, 0, "AMD K5/SSA5"},
    {5, 1, 3, "AMD K5"},
    {5, 6, 7, "AMD K6"},
    {5, 8, 8, "AMD K6-2"},
    {5, 9, 9, "AMD K6-3"},
    {5, 13, 13, "AMD K6-2+ / K6-III+"},
    {6, 0, 2, "AMD Athlon"},
    {6, 3, 3, "AMD Duron"},
    {6, 4, 4, "AMD Athlon [Thunderbird]"},
    {6, 6, 6, "AMD Athlon [Palamino]"},
    {6, 7, 7, "AMD Duron [Morgan]"},
    {6, 8, 8, "AMD Athlon [Thoroughbred]"},
    {6, 10, 10, "AMD Athlon [Barton]"},
    {15, 4, 4, "AMD Athlon 64"},
    {15, 5, 5, "AMD Athlon 64 FX / Opteron"},
};

template <size_t N>
std::string FindName(const TNameRow (&Table)[N], int Family, int Model) {
  // The first matching row wins. In the Intel table family 15, model 4 falls in the range 3 to 4
  // and gives the Prescott name; family 6, model 12 has no row and gives an empty string.
  for (const TNameRow& row : Table)
    if (row.Family == Family && Model >= row.ModelFirst && Model <= row.ModelLast) return row.Name;
  return "";
}

}  // namespace

void CpuId(uint32_t InfoIndex, TCpuIdRecord& Res) {
  GetCPUID(InfoIndex, Res);
}

uint64_t RdTsc() {
  return SysInfoPlatform().ReadTimeStampCounter();
}

// Runs on a thread already bound to one processor, since CPUID describes the processor that
// executes it. The top byte of leaf 1 EBX is the initial APIC identifier: 0x03020800 gives 3.
// Param points to a slot of this thread's own, so the threads need no lock.
uint32_t CheckHTEnabledThread(void* Param) {
  TCpuIdRecord r;
  CpuId(1, r);
  *static_cast<uint32_t*>(Param) = r.EBX >> 24;
  return 0;
}

// Starts one thread per logical processor, collects their APIC identifiers and answers true if at
// least one is odd. The lowest bit tells the two threads of a core apart, so identifiers 0, 2, 4,
// 6 mean that no second thread is active, while 0, 1, 2, 3 mean that one is.
bool CheckHTEnabled(const TCpuCount& CpuCount) {
  TSysInfoPlatform& platform = SysInfoPlatform();
  const uint32_t n = CpuCount.Log;
  std::vector<uint32_t> apicIds(n, 0);
  // Zero marks a thread not yet created, so closeAll can run after a failure at any point of the
  // loop.
  std::vector<TThreadHandle> threads(n, 0);
  auto closeAll = [&] {
    for (TThreadHandle h : threads)
      if (h != 0) platform.CloseThread(h);
  };
  try {
    for (uint32_t i = 0; i < n; ++i) {
      if (int e = platform.CreateSuspendedThread(CheckHTEnabledThread, &apicIds[i], threads[i]);
          e != 0)
        RaiseOSError(platform.CallName(TPlatformCall::ThreadCreate), e);
      // Binding must come before resuming, or the thread could read the identifier of another
      // processor.
      if (int e = platform.SetThreadProcessor(threads[i], i); e != 0)
        RaiseOSError(platform.CallName(TPlatformCall::ThreadAffinity), e);
      if (int e = platform.ResumeThread(threads[i]); e != 0) RaiseOSError("Thread resume", e);
    }
    // The 1000 ms limit covers all the threads together.
    if (int e = platform.WaitForThreads(threads, 1000); e != 0) RaiseOSError("Thread wait", e);
  } catch (...) {
    // The threads write into apicIds, so they must be closed, which waits for the resumed ones,
    // before this frame is left.
    closeAll();
    throw;
  }
  closeAll();
  return std::any_of(apicIds.begin(), apicIds.end(), [](uint32_t id) { return (id & 1) != 0; });
}

void CountCPUsAMD(TCpuCount& CpuCount) {
  // One core and one thread per core stand as the answer at each early return below.
  CpuCount = {LogicalProcessors(), 1, 1};
  TCpuIdRecord r;
  CpuId(0, r);
  if (r.EAX < 1) return;
  CpuId(1, r);
  if ((r.EDX & HTTBit) == 0) return;
  const uint32_t logPerPhys = (r.EBX >> 16) & 0xFF;
  if (logPerPhys == 0) return;
  CpuId(0x80000000, r);
  // Leaf 0x80000008 holds the core count and is read only if the highest extended leaf reaches it.
  if (r.EAX < 0x80000008) return;
  CpuId(0x80000008, r);
  CpuCount.CorePerPhys = (r.ECX & 0xFF) + 1;
  // With 16 logical processors per package and 8 cores this gives 2. A quotient of 0, as from 4 /
  // 8, is raised to 1.
  CpuCount.LogPerCore = std::max(logPerPhys / CpuCount.CorePerPhys, 1U);
  // CPUID reports what the package can do; the APIC identifiers show whether second threads are
  // really in use.
  if (CpuCount.LogPerCore > 1 && !CheckHTEnabled(CpuCount)) CpuCount.LogPerCore = 1;
}

void CountCPUsIntel(TCpuCount& CpuCount) {
  CpuCount = {LogicalProcessors(), 1, 1};
  TCpuIdRecord r;
  CpuId(0, r);
  const uint32_t infoCount = r.EAX;
  if (infoCount >= 4) {
    CpuId(4, r);
    // The top six bits hold the core count less one, so 3 means 4 cores. The result is at least 1,
    // which the division below relies on.
    CpuCount.CorePerPhys = (r.EAX >> 26) + 1;
  }
  if (infoCount >= 1) {
    CpuId(1, r);
    // Without this bit the thread count stays 1, but the core count from leaf 4 is kept.
    if ((r.EDX & HTTBit) != 0) {
      const uint32_t logPerPhys = (r.EBX >> 16) & 0xFF;
      CpuCount.LogPerCore = logPerPhys / CpuCount.CorePerPhys;
      if (CpuCount.LogPerCore < 1)
        CpuCount.LogPerCore = 1;
      else if (CpuCount.LogPerCore > 1 && !CheckHTEnabled(CpuCount))
        CpuCount.LogPerCore = 1;
    }
  }
}

std::string GetCPUName(const std::string& VendorString, int CPUFamily, int CPUModel) {
  // The vendor string must match exactly; another vendor gets an empty name, just as an unlisted
  // model does.
  if (VendorString == "GenuineIntel") return FindName(kIntelNames, CPUFamily, CPUModel);
  if (VendorString == "AuthenticAMD") return FindName(kAMDNames, CPUFamily, CPUModel);
  return "";
}

}  // namespace trelvik
