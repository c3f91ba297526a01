#pragma once
// The one record of a CPUID query, shared by the platform that executes the instruction and the
// two modules that decode it; a header of its own so that neither pulls in the other.

#include <cstdint>

namespace trelvik {

// The four result registers of one CPUID query. As a byte sequence (cache descriptors): EAX's
// four bytes from least to most significant, then EBX, ECX, EDX.
struct TRegisters {
  uint32_t EAX = 0;
  uint32_t EBX = 0;
  uint32_t ECX = 0;
  uint32_t EDX = 0;
};

}  // namespace trelvik
