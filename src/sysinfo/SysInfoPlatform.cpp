// The platform switch and what every platform reports its failures with.
#include "sysinfo/SysInfoPlatform.h"

#include <cerrno>
#include <cstring>

#include "base/Exceptions.h"

namespace trelvik {
namespace {

// Null selects the real platform. The pointer does not own its target: an installed platform must
// outlive its use here.
TSysInfoPlatform* gInstalled = nullptr;

}  // namespace

std::string TSysInfoPlatform::CallName(TPlatformCall Call) {
  switch (Call) {
    case TPlatformCall::ProcessorMask:
      return "sched_getaffinity";
    case TPlatformCall::ThreadCreate:
      return "pthread_create";
    case TPlatformCall::ThreadAffinity:
      return "pthread_setaffinity_np";
    case TPlatformCall::CounterRead:
      return "clock_gettime";
    case TPlatformCall::CounterRate:
      // Leaves the switch for the final return, which also gives every path a result.
      break;
  }
  return "clock_getres";
}

std::string TSysInfoPlatform::ErrorText(int ErrorCode) {
  return std::strerror(ErrorCode);
}

int TSysInfoPlatform::InvalidArgumentError() {
  return EINVAL;
}

TSysInfoPlatform& SysInfoPlatform() {
  return gInstalled != nullptr ? *gInstalled : RealSysInfoPlatform();
}

TSysInfoPlatform* SetSysInfoPlatform(TSysInfoPlatform* Platform) {
  // Never null, so a caller can hand the result back later to restore what was in use. Restoring
  // the real platform this way stores its address instead of null, with the same effect.
  TSysInfoPlatform* previous = gInstalled != nullptr ? gInstalled : &RealSysInfoPlatform();
  gInstalled = Platform;
  return previous;
}

std::string OSErrorMessage(const std::string& Call, int ErrorCode) {
  return Call + " failed. " + SysInfoPlatform().ErrorText(ErrorCode);
}

void RaiseOSError(const std::string& Call, int ErrorCode) {
  // The exception carries the numeric code beside the text.
  throw EOSError(OSErrorMessage(Call, ErrorCode), ErrorCode);
}

}  // namespace trelvik
