// x86 instructions for 64-bit and 32-bit code alike; other processors have none of them.
#include "sysinfo/ProcessorInstructions.h"

#include "base/Exceptions.h"
#include "base/KernelGuard.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace trelvik {

#if defined(__x86_64__) || defined(__i386__)
// Flips bit 21 of the flags register (0x200000) and reads the flags back. The flip sticks only
// where CPUID exists, so a difference between the two readings in that bit means the instruction
// can be used. The last push and pop put the caller's flags back.
bool ProcessorCpuidAvailable() {
#if defined(__x86_64__)
  uint64_t before = 0;
  uint64_t after = 0;
  // The pushes would overwrite the red zone below the stack pointer: step over it first.
  asm volatile(
      "lea -128(%%rsp), %%rsp\n\t"
      "pushfq\n\t"
      "popq %0\n\t"
      "movq %0, %1\n\t"
      "xorq $0x200000, %1\n\t"
      "pushq %1\n\t"
      "popfq\n\t"
      "pushfq\n\t"
      "popq %1\n\t"
      "pushq %0\n\t"
      "popfq\n\t"
      "lea 128(%%rsp), %%rsp"
      : "=&r"(before), "=&r"(after)
      :
      : "cc", "memory");
#else
  uint32_t before = 0;
  uint32_t after = 0;
  // 32-bit code has no red zone, so the pushes need no stack adjustment first.
  asm volatile(
      "pushfl\n\t"
      "popl %0\n\t"
      "movl %0, %1\n\t"
      "xorl $0x200000, %1\n\t"
      "pushl %1\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "popl %1\n\t"
      "pushl %0\n\t"
      "popfl"
      : "=&r"(before), "=&r"(after)
      :
      : "cc", "memory");
#endif
  return ((before ^ after) & 0x200000) != 0;
}

TRegisters ProcessorCpuid(uint32_t Leaf, uint32_t SubLeaf) {
  TRegisters r;
  __cpuid_count(Leaf, SubLeaf, r.EAX, r.EBX, r.ECX, r.EDX);
  return r;
}

void ProcessorX87Probe(uint16_t& StatusWord, uint16_t& ControlWord) {
  // The operands are read-write because without an FPU the stores do nothing: the caller's
  // starting values then survive and show that no FPU answered.
  asm volatile("fninit\n\tfnstsw %0\n\tfnstcw %1" : "+m"(StatusWord), "+m"(ControlWord));
}

bool ProcessorXMMProbe() {
  try {
    // ANDing a register with itself keeps its value; only whether the instruction faults matters.
    // The guard reports a fault as EExternal.
    Guarded([] { asm volatile("andps %%xmm0, %%xmm0" ::: "xmm0"); });
    return true;
  } catch (const EExternal&) {
    return false;
  }
}

uint64_t ProcessorTimeStampCounter() {
  return __rdtsc();
}
#else
bool ProcessorCpuidAvailable() {
  return false;
}
TRegisters ProcessorCpuid(uint32_t, uint32_t) {
  // Zeros read as a highest leaf of 0, so the counting code queries nothing further.
  return {};
}
void ProcessorX87Probe(uint16_t&, uint16_t&) {}
bool ProcessorXMMProbe() {
  return false;
}
uint64_t ProcessorTimeStampCounter() {
  return 0;
}
#endif

}  // namespace trelvik
