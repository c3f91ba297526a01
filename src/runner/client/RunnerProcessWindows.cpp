// A runner on Windows: CreateProcessW, suspended, into a job object of its own (killed when the
// program lets go of the job, one process only, a memory limit, no access to the user's
// desktop, clipboard or settings), started in an empty private folder with only the handles
// it is given (an inherit list) and told their values on its command line. How it ended is
// GetExitCodeProcess's word: an exit code, or the exception that ended it.

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/Clock.h"
#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/Win32Text.h"
#include "runner/client/RunnerProcess.h"
#include "runner/protocol/RunnerProtocol.h"

namespace trelvik {
namespace {

[[noreturn]] void RaiseWin32(const std::string& What, DWORD Error) {
  const int err = ErrnoFromWin32(Error);
  throw EOSError(What + " failed. " + std::strerror(err), err);
}

constexpr const wchar_t* kDirectoryPrefix = L"trelvik-runner.";
// What a runner may commit: the data sets, its areas and a kernel's stack and heap, with room.
constexpr SIZE_T kRunnerMemory = SIZE_T{512} << 20;
// The exit code of a runner this program ended.
constexpr DWORD kKilledCode = 0xDEAD;

std::wstring TemporaryFolder() {
  wchar_t path[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, path);
  std::wstring folder = n > 0 && n <= MAX_PATH ? std::wstring(path, n) : L".\\";
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder;
}

std::wstring MakeRunnerDirectory() {
  static std::once_flag cleaned;
  std::call_once(cleaned, [] { RemoveStaleRunnerDirectories(NarrowToUtf8(TemporaryFolder())); });
  const std::wstring base =
      TemporaryFolder() + L"\\" + kDirectoryPrefix + std::to_wstring(GetCurrentProcessId()) + L".";
  static const wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t x = static_cast<uint64_t>(now.QuadPart) * 6364136223846793005ull +
                 static_cast<uint64_t>(attempt);
    std::wstring name = base;
    for (int i = 0; i < 6; ++i, x /= 36) name += letters[x % 36];
    if (CreateDirectoryW(name.c_str(), nullptr)) return name;
    if (GetLastError() != ERROR_ALREADY_EXISTS) RaiseWin32("CreateDirectoryW", GetLastError());
  }
  RaiseWin32("CreateDirectoryW", ERROR_ALREADY_EXISTS);
}

// One argument as CommandLineToArgvW and the C runtime read it back.
std::wstring Quoted(const std::wstring& Arg) {
  if (!Arg.empty() && Arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return Arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : Arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

std::wstring HandleText(HANDLE Handle) {
  wchar_t text[24];
  std::swprintf(text, 24, L"%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(Handle)));
  return text;
}

// The job a runner lives in: ended with the program's last handle of it, one process, a
// memory limit, no user interface beyond its own, no error boxes.
HANDLE MakeJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) RaiseWin32("CreateJobObjectW", GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_ACTIVE_PROCESS |
      JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  limits.BasicLimitInformation.ActiveProcessLimit = 1;
  limits.ProcessMemoryLimit = kRunnerMemory;
  JOBOBJECT_BASIC_UI_RESTRICTIONS ui{};
  ui.UIRestrictionsClass = JOB_OBJECT_UILIMIT_DESKTOP | JOB_OBJECT_UILIMIT_DISPLAYSETTINGS |
                           JOB_OBJECT_UILIMIT_EXITWINDOWS | JOB_OBJECT_UILIMIT_GLOBALATOMS |
                           JOB_OBJECT_UILIMIT_HANDLES | JOB_OBJECT_UILIMIT_READCLIPBOARD |
                           JOB_OBJECT_UILIMIT_SYSTEMPARAMETERS | JOB_OBJECT_UILIMIT_WRITECLIPBOARD;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !SetInformationJobObject(job, JobObjectBasicUIRestrictions, &ui, sizeof ui)) {
    const DWORD err = GetLastError();
    CloseHandle(job);
    RaiseWin32("SetInformationJobObject", err);
  }
  return job;
}

// An inheritable copy of Handle for the start alone (the data read-only, whatever its handle
// allows), closed once the runner has its own.
HANDLE InheritableCopy(HANDLE Handle, DWORD Access, bool SameAccess) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), Handle, GetCurrentProcess(), &copy, Access, TRUE,
                       SameAccess ? DUPLICATE_SAME_ACCESS : 0))
    RaiseWin32("DuplicateHandle", GetLastError());
  return copy;
}

std::string ExceptionName(DWORD Code) {
  switch (Code) {
    case 0xC0000005:
      return "access violation";
    case 0xC00000FD:
      return "stack overflow";
    case 0xC000001D:
      return "illegal instruction";
    case 0xC0000096:
      return "privileged instruction";
    case 0xC0000094:
      return "integer division by zero";
    case 0xC0000095:
      return "integer overflow";
    case 0xC000008E:
      return "floating-point division by zero";
    case 0xC0000090:
      return "floating-point invalid operation";
    case 0xC0000006:
      return "in-page error";
    case 0xC0000008:
      return "invalid handle";
    case 0xC0000017:
      return "no memory";
    case 0xC0000374:
      return "heap corruption";
    case 0xC0000409:
      return "stack buffer overrun";
    case 0xC000013A:
      return "ended by Ctrl+C";
    case 0x80000003:
      return "breakpoint";
    case 0x80000004:
      return "single step";
    case 0xE06D7363:
      return "C++ exception";
    default:
      return "exception";
  }
}

// Starts runners one at a time: the handles made inheritable for one start reach only it.
std::mutex gStartMutex;

}  // namespace

TRunnerProcess::TConfinement TRunnerProcess::Confinement() const {
  TConfinement c;
  BOOL inJob = FALSE;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (FJob == nullptr || !IsProcessInJob(FProcess, FJob, &inJob) || !inJob ||
      !QueryInformationJobObject(FJob, JobObjectExtendedLimitInformation, &limits, sizeof limits,
                                 nullptr) ||
      !QueryInformationJobObject(FJob, JobObjectBasicAccountingInformation, &accounting,
                                 sizeof accounting, nullptr))
    return c;
  // The limits as the system reports them back. Wine reports none (and enforces only the kill
  // on close): a job that reports nothing is taken as made; one that reports other limits is not.
  const DWORD wanted = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_ACTIVE_PROCESS |
                       JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  const DWORD flags = limits.BasicLimitInformation.LimitFlags;
  const bool reported = flags != 0 || limits.ProcessMemoryLimit != 0;
  const bool asMade = (flags & wanted) == wanted &&
                      limits.BasicLimitInformation.ActiveProcessLimit == 1 &&
                      limits.ProcessMemoryLimit == kRunnerMemory;
  // The runner alone in it: no process it started shares its job.
  c.JobObject = (asMade || !reported) && accounting.ActiveProcesses == 1;
  return c;
}

void RemoveStaleRunnerDirectories(const std::string& Folder) {
  const std::wstring folder = WidenUtf8(Folder);
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((folder + L"\\" + kDirectoryPrefix + L"*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  const std::wstring prefix = kDirectoryPrefix;
  do {
    const std::wstring name = entry.cFileName;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      continue;
    // "<pid>.XXXXXX": a program of ours that no longer runs.
    const size_t dot = name.find(L'.', prefix.size());
    if (dot == std::wstring::npos || dot == prefix.size() || name.size() - dot != 7) continue;
    const std::wstring digits = name.substr(prefix.size(), dot - prefix.size());
    if (digits.find_first_not_of(L"0123456789") != std::wstring::npos || digits.size() > 9)
      continue;
    const DWORD owner = static_cast<DWORD>(std::wcstoul(digits.c_str(), nullptr, 10));
    if (owner == GetCurrentProcessId()) continue;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, owner);
    if (process != nullptr) {
      const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
      CloseHandle(process);
      if (running) continue;
    } else if (GetLastError() != ERROR_INVALID_PARAMETER) {
      continue;  // a process we may not see is not known to be gone
    }
    // Only an empty folder goes: a runner's folder never holds anything.
    RemoveDirectoryW((folder + L"\\" + name).c_str());
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

std::string SignalName(int Signal) {
  return ExceptionName(static_cast<DWORD>(Signal));
}

std::string DefaultRunnerPath() {
  return ProgramDirectory(ProgramFileName()) + "/trelvik-runner.exe";
}

std::string TRunnerEnd::Reason() const {
  if (Exited) return "called exit(" + std::to_string(Code) + ")";
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(Signal));
  return "crashed: " + SignalName(Signal) + " (" + code + ")";
}

TRunnerProcess::TRunnerProcess(TRunnerStart Start) : FLabel(std::move(Start.Label)) {
  const std::wstring directory = MakeRunnerDirectory();
  FDirectory = NarrowToUtf8(directory);
  std::vector<HANDLE> owned;  // closed however the start ends
  auto cleanUp = [&] {
    for (HANDLE h : owned) CloseHandle(h);
    owned.clear();
  };
  try {
    FJob = MakeJob();
    // The runner's standard output and error: a pipe the program drains, never waits on.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outputWrite = nullptr;
    if (!CreatePipe(&FOutput, &outputWrite, nullptr, 64 * 1024))
      RaiseWin32("CreatePipe", GetLastError());
    owned.push_back(outputWrite);
    FStopped = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    FGo = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (FStopped == nullptr || FGo == nullptr) RaiseWin32("CreateEventW", GetLastError());
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) RaiseWin32("CreateFileW(NUL)", GetLastError());
    owned.push_back(input);

    const std::lock_guard<std::mutex> lock(gStartMutex);
    std::vector<HANDLE> list = {input, InheritableCopy(outputWrite, 0, true)};
    owned.push_back(list.back());
    // The values it gets are the values here: inherited handles keep them.
    std::wstring handles;
    std::array<HANDLE, 7> given{};
    for (size_t i = 0; i < Start.Handles.size(); ++i) {
      if (Start.Handles[i] == NoHandle) continue;
      // The data sets: reading only, whatever the program's handle allows.
      given[i] = i == 1 ? InheritableCopy(Start.Handles[i], FILE_MAP_READ, false)
                        : InheritableCopy(Start.Handles[i], 0, true);
      owned.push_back(given[i]);
    }
    given[5] = InheritableCopy(FStopped, EVENT_MODIFY_STATE | SYNCHRONIZE, false);
    owned.push_back(given[5]);
    given[6] = InheritableCopy(FGo, SYNCHRONIZE, false);
    owned.push_back(given[6]);
    for (HANDLE h : given) {
      handles += (handles.empty() ? L"" : L",") + HandleText(h);
      if (h != nullptr) list.push_back(h);
    }

    // Its name without the folder: the runner's arguments are the kernel's to read, and say
    // nothing of where the program is installed.
    const std::wstring path = WidenUtf8(Start.Path);
    const size_t slash = path.find_last_of(L"\\/");
    std::wstring commandLine = Quoted(slash == std::wstring::npos ? path : path.substr(slash + 1));
    for (const std::string& a : Start.Args) commandLine += L" " + Quoted(WidenUtf8(a));
    commandLine += L" --handles " + handles;

    SIZE_T attributeSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<unsigned char> attributeBytes(attributeSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize))
      RaiseWin32("InitializeProcThreadAttributeList", GetLastError());
    const BOOL listed =
        UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list.data(),
                                  list.size() * sizeof(HANDLE), nullptr, nullptr);
    if (!listed) {
      const DWORD err = GetLastError();
      DeleteProcThreadAttributeList(attributes);
      RaiseWin32("UpdateProcThreadAttribute", err);
    }
    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = input;
    info.StartupInfo.hStdOutput = list[1];
    info.StartupInfo.hStdError = list[1];
    info.lpAttributeList = attributes;
    // Nothing of the user's environment but where the system lies.
    wchar_t systemRoot[MAX_PATH];
    const DWORD rootLength = GetEnvironmentVariableW(L"SystemRoot", systemRoot, MAX_PATH);
    std::wstring environment;
    if (rootLength > 0 && rootLength < MAX_PATH)
      environment = L"SystemRoot=" + std::wstring(systemRoot, rootLength);
    environment.push_back(L'\0');
    environment.push_back(L'\0');
    PROCESS_INFORMATION pi{};
    const DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS |
                        EXTENDED_STARTUPINFO_PRESENT;
    auto start = [&](DWORD Flags) {
      return CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, Flags,
                            environment.data(), directory.c_str(), &info.StartupInfo, &pi);
    };
    // Out of a job the program may run in, where that job allows it; else inside it (its own
    // job nested there).
    BOOL started = start(flags | CREATE_BREAKAWAY_FROM_JOB);
    if (!started && GetLastError() == ERROR_ACCESS_DENIED) started = start(flags);
    DWORD err = started ? 0 : GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!started) RaiseWin32("Starting the kernel runner " + Start.Path, err);
    FProcess = pi.hProcess;
    FPid = static_cast<pid_t>(pi.dwProcessId);
    // In its job before its first instruction.
    if (!AssignProcessToJobObject(FJob, FProcess)) {
      err = GetLastError();
      TerminateProcess(FProcess, kKilledCode);
      CloseHandle(pi.hThread);
      RaiseWin32("AssignProcessToJobObject", err);
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
  } catch (...) {
    cleanUp();
    if (FProcess != nullptr) {
      WaitForSingleObject(FProcess, INFINITE);
      CloseHandle(FProcess);
      FProcess = nullptr;
    }
    for (HANDLE* h : {&FJob, &FStopped, &FGo, &FOutput})
      if (*h != nullptr) CloseHandle(*h);
    FJob = FStopped = FGo = FOutput = nullptr;
    FReaped = true;
    FPid = -1;
    RemoveDirectoryW(directory.c_str());
    throw;
  }
  cleanUp();
}

TRunnerProcess::~TRunnerProcess() {
  Kill();
  FinishOutput();
  for (HANDLE h : {FProcess, FJob, FStopped, FGo, FOutput})
    if (h != nullptr) CloseHandle(h);
  if (!FDirectory.empty()) RemoveDirectoryW(WidenUtf8(FDirectory).c_str());
}

bool TRunnerProcess::Ended() {
  if (FReaped) return true;
  if (WaitForSingleObject(FProcess, 0) != WAIT_OBJECT_0) return false;
  FReaped = true;
  DWORD code = 0;
  GetExitCodeProcess(FProcess, &code);
  // An exception's code has its top bit set; an exit code does not (exit(-1) aside).
  FEnd.Exited = (code & 0x80000000u) == 0;
  (FEnd.Exited ? FEnd.Code : FEnd.Signal) = static_cast<int>(code);
  Drain();
  return true;
}

void TRunnerProcess::Kill() {
  if (FReaped || FProcess == nullptr) return;
  if (WaitForSingleObject(FProcess, 0) != WAIT_OBJECT_0) TerminateProcess(FProcess, kKilledCode);
  WaitForSingleObject(FProcess, INFINITE);
  Ended();
}

TRunnerProcess::TWait TRunnerProcess::Wait(TNativeHandle Channel, double Deadline,
                                           const std::function<bool()>& Cancelled) {
  for (;;) {
    if (Cancelled && Cancelled()) return TWait::Cancelled;
    const double left = Deadline - MonotonicSeconds();
    if (left <= 0) return TWait::TimedOut;
    Drain();
    if (Channel != NoHandle) {
      // Something to read, or the runner's end closed: either way the reader sees it.
      DWORD available = 0;
      if (!PeekNamedPipe(Channel, nullptr, 0, nullptr, &available, nullptr) || available > 0)
        return TWait::Readable;
    }
    if (FReaped || Ended()) return TWait::Ended;
    // Woken at once by its end; a reply is seen within a millisecond.
    WaitForSingleObject(FProcess, static_cast<DWORD>(std::min(left, 0.001) * 1000) + 1);
  }
}

void TRunnerProcess::Drain() {
  char buffer[4096];
  for (;;) {
    if (FOutput == nullptr) return;
    DWORD available = 0;
    if (!PeekNamedPipe(FOutput, nullptr, 0, nullptr, &available, nullptr)) {
      // Every writer is gone: the runner and what it started have ended.
      CloseHandle(FOutput);
      FOutput = nullptr;
      return;
    }
    if (available == 0) return;
    DWORD got = 0;
    if (!ReadFile(FOutput, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) ||
        got == 0)
      return;
    TakeOutput(buffer, got);
  }
}

void TRunnerProcess::ShowLine(const std::string& Line) {
  const std::string text = FLabel + ": " + Line + "\n";
  // One write per line, so the lines of runners side by side do not mix.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace trelvik
