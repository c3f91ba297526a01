#pragma once
// Text that comes from a kernel runner: never trusted, never shown as it stands unless it is
// one the runner's own code gives.

#include <cstddef>
#include <string>

#include "runner/protocol/RunnerProtocol.h"

namespace trelvik {

// Text from the runner, shown to the user: printable ASCII only, and never past its buffer.
std::string Sanitized(const char* Text, size_t Size);
// A reason the runner gives for a failed job: as it stands when it is one the runner's code
// gives, else only as the runner's claim.
std::string RunnerReason(const char* Text, size_t Size);
// The fault record's "module+0xoffset", or empty when the record holds anything else: the
// record lies where the kernel can write, so free text in it is nobody's word.
std::string FaultPlace(const runner::TFaultRecord& Fault);

}  // namespace trelvik
