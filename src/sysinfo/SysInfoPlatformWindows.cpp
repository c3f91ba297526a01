// The real platform on Windows: the processor's instructions (ProcessorInstructionsX86.cpp) and
// the Win32 calls the Parts name. Error codes are the system's (GetLastError).

#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/Win32Text.h"
#include "sysinfo/MachineDescription.h"
#include "sysinfo/ProcessorInstructions.h"
#include "sysinfo/SysInfoPlatform.h"

// After our headers: <windows.h> defines the platform identifiers that MachineDescription.h
// declares as constants of its own.
#include <windows.h>
#undef ReadTimeStampCounter  // winnt.h's name for __rdtsc, and the name of our member

namespace trelvik {
namespace {

// A thread made suspended, so it is bound to its processor before it runs an instruction of
// the routine; one closed without being resumed is resumed only to leave at once.
struct TWinThread {
  HANDLE Handle = nullptr;
  TThreadRoutine Routine = nullptr;
  void* Param = nullptr;
  volatile LONG Cancelled = 0;
  bool Resumed = false;
};

DWORD WINAPI WinThreadMain(void* Arg) {
  auto* t = static_cast<TWinThread*>(Arg);
  if (t->Cancelled != 0) return 0;
  return t->Routine(t->Param);
}

TWinThread* FromHandle(TThreadHandle Handle) {
  return reinterpret_cast<TWinThread*>(Handle);
}

int LastError() {
  const DWORD e = GetLastError();
  return e == 0 ? static_cast<int>(ERROR_GEN_FAILURE) : static_cast<int>(e);
}

// The processors of the process's affinity mask, in ascending order.
int AllowedProcessors(std::vector<uint32_t>& Processors) {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return LastError();
  Processors.clear();
  for (uint32_t i = 0; i < sizeof(DWORD_PTR) * 8; ++i)
    if ((process >> i) & 1) Processors.push_back(i);
  return 0;
}

class TWindowsSysInfoPlatform final : public TProcessorSysInfoPlatform {
 public:
  int QueryPerformanceFrequency(int64_t& Frequency) override {
    LARGE_INTEGER f{};
    if (!::QueryPerformanceFrequency(&f)) return LastError();
    Frequency = f.QuadPart;
    return 0;
  }

  int QueryPerformanceCounter(int64_t& Count) override {
    LARGE_INTEGER c{};
    if (!::QueryPerformanceCounter(&c)) return LastError();
    Count = c.QuadPart;
    return 0;
  }

  int LogicalProcessorCount(uint32_t& Count) override {
    std::vector<uint32_t> processors;
    if (int e = AllowedProcessors(processors); e != 0) return e;
    Count = static_cast<uint32_t>(processors.size());
    return 0;
  }

  int CreateSuspendedThread(TThreadRoutine Routine, void* Param, TThreadHandle& Handle) override {
    auto* t = new TWinThread;
    t->Routine = Routine;
    t->Param = Param;
    t->Handle = CreateThread(nullptr, 0, WinThreadMain, t, CREATE_SUSPENDED, nullptr);
    if (t->Handle == nullptr) {
      const int e = LastError();
      delete t;
      return e;
    }
    Handle = reinterpret_cast<TThreadHandle>(t);
    return 0;
  }

  int SetThreadProcessor(TThreadHandle Handle, uint32_t Index) override {
    std::vector<uint32_t> processors;
    if (int e = AllowedProcessors(processors); e != 0) return e;
    if (Index >= processors.size()) return InvalidArgumentError();
    const DWORD_PTR mask = DWORD_PTR{1} << processors[Index];
    if (SetThreadAffinityMask(FromHandle(Handle)->Handle, mask) == 0) return LastError();
    return 0;
  }

  int ResumeThread(TThreadHandle Handle) override {
    TWinThread* t = FromHandle(Handle);
    if (::ResumeThread(t->Handle) == static_cast<DWORD>(-1)) return LastError();
    t->Resumed = true;
    return 0;
  }

  int WaitForThreads(const std::vector<TThreadHandle>& Handles, uint32_t TimeoutMs) override {
    // WaitForMultipleObjects takes at most 64 handles: the rest wait in the time left.
    const ULONGLONG deadline = GetTickCount64() + TimeoutMs;
    std::vector<HANDLE> handles;
    for (TThreadHandle h : Handles)
      if (h != 0) handles.push_back(FromHandle(h)->Handle);
    for (size_t at = 0; at < handles.size(); at += MAXIMUM_WAIT_OBJECTS) {
      const DWORD count =
          static_cast<DWORD>(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, handles.size() - at));
      const ULONGLONG now = GetTickCount64();
      const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
      const DWORD r = WaitForMultipleObjects(count, handles.data() + at, TRUE, left);
      if (r == WAIT_TIMEOUT) return WAIT_TIMEOUT;
      if (r == WAIT_FAILED) return LastError();
    }
    return 0;
  }

  void CloseThread(TThreadHandle Handle) override {
    TWinThread* t = FromHandle(Handle);
    if (t == nullptr) return;
    if (!t->Resumed) {
      InterlockedExchange(&t->Cancelled, 1);
      ::ResumeThread(t->Handle);
    }
    WaitForSingleObject(t->Handle, INFINITE);
    CloseHandle(t->Handle);
    delete t;
  }

  int Uname(TUnameInfo& Info) override {
    TOSVersionInfo version;
    std::string call;
    if (int e = QueryOSVersion(version, call); e != 0) return e;
    Info.Release = std::to_string(version.MajorVersion) + "." +
                   std::to_string(version.MinorVersion) + "." + std::to_string(version.BuildNumber);
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    switch (system.wProcessorArchitecture) {
      case PROCESSOR_ARCHITECTURE_AMD64:
        Info.Machine = "x86_64";
        break;
      case PROCESSOR_ARCHITECTURE_INTEL:
        Info.Machine = "i686";
        break;
      case PROCESSOR_ARCHITECTURE_ARM64:
        Info.Machine = "aarch64";
        break;
      default:
        Info.Machine = "unknown";
    }
    wchar_t name[256];
    DWORD size = 256;
    Info.NodeName = GetComputerNameExW(ComputerNameDnsHostname, name, &size)
                        ? NarrowToUtf8(std::wstring(name, size))
                        : std::string();
    return 0;
  }

  std::optional<std::string> ReadOSRelease() override {
    return std::nullopt;  // a Linux file; Windows names itself through the version query
  }

  int QueryOSVersion(TOSVersionInfo& Info, std::string& Call) override {
    Call = "GetVersionEx";
    // The full record, 148 bytes, as the Part asks; the program's manifest declares the
    // Windows versions it supports, so the answer is the real version, not a compatibility one.
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (!GetVersionExA(&v)) return LastError();
    Info.MajorVersion = v.dwMajorVersion;
    Info.MinorVersion = v.dwMinorVersion;
    Info.BuildNumber = v.dwBuildNumber;
    Info.PlatformId = v.dwPlatformId;
    Info.CSDVersion.assign(v.szCSDVersion, strnlen(v.szCSDVersion, sizeof v.szCSDVersion));
    return 0;
  }

  std::string ProgramFileName() override { return trelvik::ProgramFileName(); }

  std::string CallName(TPlatformCall Call) override {
    switch (Call) {
      case TPlatformCall::ProcessorMask:
        return "GetProcessAffinityMask";
      case TPlatformCall::ThreadCreate:
        return "CreateThread";
      case TPlatformCall::ThreadAffinity:
        return "SetThreadAffinityMask";
      case TPlatformCall::CounterRead:
        return "QueryPerformanceCounter";
      case TPlatformCall::CounterRate:
        break;
    }
    return "QueryPerformanceFrequency";
  }

  std::string ErrorText(int ErrorCode) override {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(ErrorCode), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason =
        n > 0 ? NarrowToUtf8(std::wstring(text, n)) : "Error " + std::to_string(ErrorCode);
    if (text != nullptr) LocalFree(text);
    // The system's texts end in a full stop and a line break; the message adds its own.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.'))
      reason.pop_back();
    return reason;
  }

  int InvalidArgumentError() override { return ERROR_INVALID_PARAMETER; }
};

}  // namespace

TSysInfoPlatform& RealSysInfoPlatform() {
  static TWindowsSysInfoPlatform real;
  return real;
}

}  // namespace trelvik
