/*
 * Answers processor, counter and thread queries from preset fields, so a run repeats exactly.
 * Counter reads move simulated time on, and the time-stamp counter is derived from the last such
 * read. ResumeThread runs the routine on the caller and notes its processor, which Cpuid uses to
 * fill in the APIC identifier.
 */
#include "sysinfo/RecordedSysInfoPlatform.h"

#include <cerrno>
#include <stdexcept>

namespace trelvik {
namespace {

// Packs four characters, the first in the lowest byte: "Genu" gives 0x756E6547. Positions past the
// end of Text stay zero.
uint32_t Pack(std::string_view Text, size_t At) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i)
    if (At + i < Text.size())
      value |= uint32_t{static_cast<unsigned char>(Text[At + i])} << (8 * i);
  return value;
}

}  // namespace

void TRecordedSysInfoPlatform::SetVendor(uint32_t MaxLeaf, std::string_view Vendor) {
  // CPUID spreads the vendor string over EBX, EDX, ECX, hence offset 8 before 4 in register order.
  SetLeaf(0, {MaxLeaf, Pack(Vendor, 0), Pack(Vendor, 8), Pack(Vendor, 4)});
}

void TRecordedSysInfoPlatform::SetBrand(uint32_t MaxExtendedLeaf, std::string_view Brand) {
  // Keeps the other registers of an entry recorded earlier; only EAX is replaced.
  TRegisters top = Leaves.count(0x80000000) != 0 ? Leaves[0x80000000].front() : TRegisters{};
  top.EAX = MaxExtendedLeaf;
  SetLeaf(0x80000000, top);
  for (uint32_t i = 0; i < 3; ++i) {
    const size_t at = 16 * i;
    SetLeaf(0x80000002 + i,
            {Pack(Brand, at), Pack(Brand, at + 4), Pack(Brand, at + 8), Pack(Brand, at + 12)});
  }
}

TRegisters TRecordedSysInfoPlatform::Cpuid(uint32_t Leaf, uint32_t SubLeaf) {
  (void)SubLeaf;
  if (ThrowOnLeaf && *ThrowOnLeaf == Leaf) throw std::runtime_error("recorded CPUID failure");
  TRegisters result;
  auto found = Leaves.find(Leaf);
  if (found != Leaves.end() && !found->second.empty()) {
    size_t& next = FNextEntry[Leaf];
    // The modulo also covers a list shortened since the last query: position 2 in a list now
    // holding one entry reads entry 0.
    result = found->second[next % found->second.size()];
    next = (next + 1) % found->second.size();
  }
  if (Leaf == 1 && FRunningOn) {
    const uint32_t apic = *FRunningOn < ApicIds.size() ? ApicIds[*FRunningOn] : 0;
    result.EBX = (result.EBX & 0x00FFFFFF) | (apic << 24);
  }
  return result;
}

void TRecordedSysInfoPlatform::X87Probe(uint16_t& StatusWord, uint16_t& ControlWord) {
  if (!HasFPU) return;
  StatusWord = 0;
  ControlWord = 0x037F;  // the control word after fninit
}

uint64_t TRecordedSysInfoPlatform::ReadTimeStampCounter() {
  // Does not advance time: after a counter read of 1000000, a factor of 2.4 gives 2400000 until
  // the next counter read.
  return static_cast<uint64_t>(static_cast<double>(FLastCount) * TscPerCount);
}

int TRecordedSysInfoPlatform::QueryPerformanceFrequency(int64_t& Value) {
  if (FrequencyError != 0) return FrequencyError;
  Value = Frequency;
  return 0;
}

int TRecordedSysInfoPlatform::QueryPerformanceCounter(int64_t& Count) {
  if (OnCounterRead) OnCounterRead();
  if (CounterError != 0) return CounterError;
  ++CounterReads;
  Count = FLastCount = Now;
  Now += CounterStep;
  return 0;
}

int TRecordedSysInfoPlatform::LogicalProcessorCount(uint32_t& Count) {
  if (ProcessorCountError != 0) return ProcessorCountError;
  Count = LogicalProcessors;
  return 0;
}

int TRecordedSysInfoPlatform::CreateSuspendedThread(TThreadRoutine Routine, void* Param,
                                                    TThreadHandle& Handle) {
  // A failed creation leaves ThreadsCreated unchanged, so with CreateThreadErrorAt = 2 the third
  // creation fails, and so do later ones while the error stays set.
  if (CreateThreadError != 0 && ThreadsCreated == CreateThreadErrorAt) return CreateThreadError;
  FThreads.push_back({Routine, Param, std::nullopt, false});
  ++ThreadsCreated;
  Handle = FThreads.size();
  return 0;
}

int TRecordedSysInfoPlatform::SetThreadProcessor(TThreadHandle Handle, uint32_t Index) {
  if (AffinityError != 0) return AffinityError;
  if (Index >= LogicalProcessors) return EINVAL;
  FThreads.at(Handle - 1).Processor = Index;
  return 0;
}

int TRecordedSysInfoPlatform::ResumeThread(TThreadHandle Handle) {
  TThread& t = FThreads.at(Handle - 1);
  // Stays empty for a thread never bound, whose leaf 1 then reads as recorded.
  FRunningOn = t.Processor;
  t.Routine(t.Param);
  FRunningOn.reset();
  ++ThreadsRun;
  return 0;
}

int TRecordedSysInfoPlatform::WaitForThreads(const std::vector<TThreadHandle>& Handles,
                                             uint32_t TimeoutMs) {
  (void)Handles;
  (void)TimeoutMs;
  return WaitError;
}

void TRecordedSysInfoPlatform::CloseThread(TThreadHandle Handle) {
  TThread& t = FThreads.at(Handle - 1);
  // Closing a handle twice counts once.
  if (!t.Closed) ++ThreadsClosed;
  t.Closed = true;
}

int TRecordedSysInfoPlatform::Uname(TUnameInfo& Info) {
  if (UnameError != 0) return UnameError;
  Info = UnameResult;
  return 0;
}

}  // namespace trelvik
