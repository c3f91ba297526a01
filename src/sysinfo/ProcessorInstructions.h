#pragma once
// The processor instructions machine identification needs, the same on every operating system
// of one processor family (ProcessorInstructionsX86.cpp): each platform's TSysInfoPlatform
// answers with these. On a processor without them, CPUID is absent and the rest answer 0.

#include <cstdint>

#include "sysinfo/CPUIDRegisters.h"
#include "sysinfo/SysInfoPlatform.h"

namespace trelvik {

// The flags-register ID-bit probe.
bool ProcessorCpuidAvailable();
TRegisters ProcessorCpuid(uint32_t Leaf, uint32_t SubLeaf);
// fninit, then fnstsw and fnstcw into the two variables; without an FPU nothing is stored.
void ProcessorX87Probe(uint16_t& StatusWord, uint16_t& ControlWord);
// One SSE instruction under the kernel fault guard: false when the operating system does not
// enable the XMM registers.
bool ProcessorXMMProbe();
uint64_t ProcessorTimeStampCounter();

// A real platform's instruction members: these functions.
class TProcessorSysInfoPlatform : public TSysInfoPlatform {
 public:
  bool CpuidAvailable() override { return ProcessorCpuidAvailable(); }
  TRegisters Cpuid(uint32_t Leaf, uint32_t SubLeaf) override {
    return ProcessorCpuid(Leaf, SubLeaf);
  }
  void X87Probe(uint16_t& StatusWord, uint16_t& ControlWord) override {
    ProcessorX87Probe(StatusWord, ControlWord);
  }
  bool XMMProbe() override { return ProcessorXMMProbe(); }
  uint64_t ReadTimeStampCounter() override { return ProcessorTimeStampCounter(); }
};

}  // namespace trelvik
