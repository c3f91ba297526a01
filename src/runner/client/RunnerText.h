#pragma once
// Text that comes from a kernel runner: never trusted, never shown as it stands unless it is
// one the runner's own code gives.

#include <cstddef>
#include <string>

namespace trelvik {

// Text from the runner, shown to the user: printable ASCII only, and never past its buffer.
std::string Sanitized(const char* Text, size_t Size);
// A reason the runner gives for a failed job: as it stands when it is one the runner's code
// gives, else only as the runner's claim.
std::string RunnerReason(const char* Text, size_t Size);

}  // namespace trelvik
