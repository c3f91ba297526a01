#pragma once
// The processor instructions and operating-system queries that machine identification needs,
// behind one small interface: the decoding and formatting above it work on the plain values it
// returns, so they build and run anywhere and tests can feed recorded values. The real
// implementations live in SysInfoPlatformLinux.cpp (x86-64 Linux) and
// SysInfoPlatformWindows.cpp (32-bit and 64-bit Windows).
//
// Calls that can fail return 0 on success or the platform's error code (errno on Linux, the
// system's error code on Windows); callers turn that into EOSError with OSErrorMessage.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sysinfo/CPUIDRegisters.h"

namespace trelvik {

struct TOSVersionInfo;

// 0 means "no thread".
using TThreadHandle = std::uintptr_t;
using TThreadRoutine = uint32_t (*)(void* Param);

// The platform calls whose failure is reported by name.
enum class TPlatformCall { ProcessorMask, ThreadCreate, ThreadAffinity, CounterRead, CounterRate };

struct TUnameInfo {
  std::string Release;   // kernel release, e.g. "6.1.0-18-amd64"
  std::string Machine;   // e.g. "x86_64"
  std::string NodeName;  // the host name
};

class TSysInfoPlatform {
 public:
  virtual ~TSysInfoPlatform() = default;

  // Processor instructions.
  virtual bool CpuidAvailable() = 0;  // the flags-register ID-bit probe
  virtual TRegisters Cpuid(uint32_t Leaf, uint32_t SubLeaf) = 0;
  // fninit, then fnstsw and fnstcw into the two variables; without an FPU nothing is stored.
  virtual void X87Probe(uint16_t& StatusWord, uint16_t& ControlWord) = 0;
  // One SSE instruction under a fault guard: false when the operating system does not enable
  // the XMM registers.
  virtual bool XMMProbe() = 0;
  virtual uint64_t ReadTimeStampCounter() = 0;

  // The high-resolution counter and its rate in counts per second.
  virtual int QueryPerformanceFrequency(int64_t& Frequency) = 0;
  virtual int QueryPerformanceCounter(int64_t& Count) = 0;

  // Number of logical processors this process may run on (its affinity mask).
  virtual int LogicalProcessorCount(uint32_t& Count) = 0;

  // Threads: created suspended, bound to the Index-th processor of the process's affinity mask,
  // resumed, waited for together with a time-out, closed. Closing waits for a thread that was
  // resumed and releases one that never was.
  virtual int CreateSuspendedThread(TThreadRoutine Routine, void* Param, TThreadHandle& Handle) = 0;
  virtual int SetThreadProcessor(TThreadHandle Handle, uint32_t Index) = 0;
  virtual int ResumeThread(TThreadHandle Handle) = 0;
  virtual int WaitForThreads(const std::vector<TThreadHandle>& Handles, uint32_t TimeoutMs) = 0;
  virtual void CloseThread(TThreadHandle Handle) = 0;

  // Operating-system identification.
  virtual int Uname(TUnameInfo& Info) = 0;
  // The text of /etc/os-release (or /usr/lib/os-release); nothing when neither can be read.
  virtual std::optional<std::string> ReadOSRelease() = 0;
  // The operating-system version record and, for a failure's message, the name of the query
  // (Call). By default the Linux line, made from Uname and ReadOSRelease; Windows answers
  // with its own version query.
  virtual int QueryOSVersion(TOSVersionInfo& Info, std::string& Call);
  // The running program's own file, symbolic links resolved; empty when unknown.
  virtual std::string ProgramFileName() = 0;

  // How a failure is reported: the name of the call that failed and the text of its error
  // code. By default the Linux calls' names and strerror's texts.
  virtual std::string CallName(TPlatformCall Call);
  virtual std::string ErrorText(int ErrorCode);
  // The error code of an argument the platform's calls would refuse (EINVAL by default).
  virtual int InvalidArgumentError();
};

// The platform in use: the real one unless a test installed another.
TSysInfoPlatform& SysInfoPlatform();
// Installs Platform (nullptr: the real one again) and returns the previous one.
TSysInfoPlatform* SetSysInfoPlatform(TSysInfoPlatform* Platform);
TSysInfoPlatform& RealSysInfoPlatform();

// "<Call> failed. <reason>" with the platform's text for ErrorCode.
std::string OSErrorMessage(const std::string& Call, int ErrorCode);
[[noreturn]] void RaiseOSError(const std::string& Call, int ErrorCode);

}  // namespace trelvik
