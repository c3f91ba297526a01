#pragma once
// A platform that replays recorded values, for tests: CPUID register dumps of real processors,
// a simulated counter and time-stamp counter, per-processor APIC identifiers, operating-system
// answers, and failures on request. Threads run on the caller at ResumeThread, as the pinned
// processor they were bound to, so results do not depend on the machine.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sysinfo/SysInfoPlatform.h"

namespace trelvik {

class TRecordedSysInfoPlatform : public TSysInfoPlatform {
 public:
  // Processor. Successive queries of one leaf cycle through its entries; a leaf without
  // entries reads as zeros.
  bool HasCpuid = true;
  bool HasFPU = true;
  bool XMMEnabled = true;
  std::map<uint32_t, std::vector<TRegisters>> Leaves;
  std::optional<uint32_t> ThrowOnLeaf;  // a query of this leaf raises std::runtime_error

  // Initial APIC identifier per logical processor, put into leaf 1 EBX bits 31..24 when a
  // thread bound to that processor queries it.
  std::vector<uint32_t> ApicIds;
  uint32_t LogicalProcessors = 1;

  // Counter: each read returns Now and then advances it by CounterStep; the time-stamp
  // counter reads the last counter value times TscPerCount.
  int64_t Frequency = 1000000000;
  int64_t Now = 0;
  int64_t CounterStep = 1000000;
  double TscPerCount = 2.4;
  // Called before each counter read, on the reading thread: lets a test see which thread
  // measures and hold it there.
  std::function<void()> OnCounterRead;

  // Failures: an errno value to return (0: success).
  int FrequencyError = 0;
  int CounterError = 0;
  int ProcessorCountError = 0;
  int CreateThreadError = 0;
  uint32_t CreateThreadErrorAt = 0;  // index of the thread whose creation fails
  int AffinityError = 0;
  int WaitError = 0;
  int UnameError = 0;

  TUnameInfo UnameResult{"6.1.0-18-amd64", "x86_64", "recorded-host"};
  std::optional<std::string> OSRelease;
  std::string ProgramFile;

  // What happened.
  uint32_t CounterReads = 0;
  uint32_t ThreadsCreated = 0;
  uint32_t ThreadsRun = 0;
  uint32_t ThreadsClosed = 0;

  void SetLeaf(uint32_t Leaf, TRegisters Result) { Leaves[Leaf] = {Result}; }
  // Leaf 0 with the highest standard leaf and the 12-character vendor string.
  void SetVendor(uint32_t MaxLeaf, std::string_view Vendor);
  // Leaf 0x80000000 with the highest extended leaf, and 0x80000002..4 with the brand string.
  void SetBrand(uint32_t MaxExtendedLeaf, std::string_view Brand);

  bool CpuidAvailable() override { return HasCpuid; }
  TRegisters Cpuid(uint32_t Leaf, uint32_t SubLeaf) override;
  void X87Probe(uint16_t& StatusWord, uint16_t& ControlWord) override;
  bool XMMProbe() override { return XMMEnabled; }
  uint64_t ReadTimeStampCounter() override;
  int QueryPerformanceFrequency(int64_t& Value) override;
  int QueryPerformanceCounter(int64_t& Count) override;
  int LogicalProcessorCount(uint32_t& Count) override;
  int CreateSuspendedThread(TThreadRoutine Routine, void* Param, TThreadHandle& Handle) override;
  int SetThreadProcessor(TThreadHandle Handle, uint32_t Index) override;
  int ResumeThread(TThreadHandle Handle) override;
  int WaitForThreads(const std::vector<TThreadHandle>& Handles, uint32_t TimeoutMs) override;
  void CloseThread(TThreadHandle Handle) override;
  int Uname(TUnameInfo& Info) override;
  std::optional<std::string> ReadOSRelease() override { return OSRelease; }
  std::string ProgramFileName() override { return ProgramFile; }

 private:
  struct TThread {
    TThreadRoutine Routine = nullptr;
    void* Param = nullptr;
    std::optional<uint32_t> Processor;
    bool Closed = false;
  };
  std::vector<TThread> FThreads;  // handle = index + 1
  std::map<uint32_t, size_t> FNextEntry;
  int64_t FLastCount = 0;
  std::optional<uint32_t> FRunningOn;  // processor of the thread running now
};

// Installs a platform for the lifetime of a scope.
class TScopedSysInfoPlatform {
 public:
  explicit TScopedSysInfoPlatform(TSysInfoPlatform& Platform)
      : FPrevious(SetSysInfoPlatform(&Platform)) {}
  ~TScopedSysInfoPlatform() { SetSysInfoPlatform(FPrevious); }
  TScopedSysInfoPlatform(const TScopedSysInfoPlatform&) = delete;
  TScopedSysInfoPlatform& operator=(const TScopedSysInfoPlatform&) = delete;

 private:
  TSysInfoPlatform* FPrevious;
};

}  // namespace trelvik
