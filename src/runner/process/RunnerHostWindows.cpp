// The runner's system on Windows: the handles named on its command line (the program made them
// inheritable for its start alone), views of the section objects, the message-mode pipe, and a
// stop that sets the Stopped event and waits for Go. Its walls are the job object the program
// put it in; here it only turns off what would let a kernel reach beyond it unasked: error
// boxes, and DLLs found anywhere but the system's folder.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Win32Text.h"
#include "runner/process/RunnerHost.h"

namespace trelvik::runner {
namespace {

// In the order of the Linux runner's descriptors 3 to 7, then the stops' events.
enum THandleIndex { kControl, kData, kExchange, kSampleLog, kPlugin, kStopped, kGo, kHandles };
HANDLE gHandles[kHandles] = {};

// A view of a whole section, and its size.
void* MapView(HANDLE Section, DWORD Access, size_t& Size) {
  if (Section == nullptr) return nullptr;
  void* view = MapViewOfFile(Section, Access, 0, 0, 0);
  if (view == nullptr) return nullptr;
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(view, &info, sizeof info) == 0) return nullptr;
  Size = info.RegionSize;
  return view;
}

bool WriteAll(HANDLE Handle, const void* Bytes, size_t Size) {
  DWORD written = 0;
  return Handle != nullptr &&
         WriteFile(Handle, Bytes, static_cast<DWORD>(Size), &written, nullptr) && written == Size;
}

}  // namespace

bool TakeHandles(const TArguments& Args, std::string& Error) {
  // Run by hand, without the program's handles, a listing goes to the standard output.
  if (Args.Handles.empty()) {
    gHandles[kControl] = GetStdHandle(STD_OUTPUT_HANDLE);
    return true;
  }
  size_t at = 0;
  for (int i = 0; i < kHandles; ++i) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(Args.Handles.c_str() + at, &end, 16);
    const size_t next = static_cast<size_t>(end - Args.Handles.c_str());
    if (next == at || (i + 1 < kHandles ? *end != ',' : *end != '\0')) {
      Error = "cannot read the handles it was given";
      return false;
    }
    gHandles[i] = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
    at = next + 1;
  }
  return true;
}

void PrintWalls(std::FILE* Out) {
  std::fputs(
      "wall                 set by       what it stops\n"
      "job object           the program  a second process, more than 512 MiB committed, the\n"
      "                                  user's desktop, clipboard, atoms, handles and settings;\n"
      "                                  the runner ends with the program's handle of the job\n"
      "DLL search           the runner   DLLs from the current folder or PATH (the system's\n"
      "                                  folder only)\n"
      "error mode           the runner   error and crash dialog boxes\n"
      "token, AppContainer  (none yet)   file, registry and network access: left for later\n",
      Out);
}

bool PrepareProcess(std::string& Error) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  // Lines end in '\n' alone, as the program reads them.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // No DLL from the current folder, nor from PATH: a plug-in's dependencies come from the
  // system's folder or not at all.
  if (!SetDllDirectoryW(L"")) {
    Error = "SetDllDirectoryW failed";
    return false;
  }
  using TSetDefault = BOOL(WINAPI*)(DWORD);
  const auto setDefault = reinterpret_cast<TSetDefault>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (setDefault != nullptr && !setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    Error = "SetDefaultDllDirectories failed";
    return false;
  }
  return true;
}

std::string MapGivenAreas(TMappedAreas& Areas) {
  Areas.Data =
      static_cast<const unsigned char*>(MapView(gHandles[kData], FILE_MAP_READ, Areas.DataSize));
  Areas.Exchange =
      static_cast<unsigned char*>(MapView(gHandles[kExchange], FILE_MAP_WRITE, Areas.ExchangeSize));
  if (Areas.Data == nullptr || Areas.Exchange == nullptr)
    return "cannot map the data and exchange areas";
  if (gHandles[kSampleLog] != nullptr) {
    Areas.Log =
        static_cast<unsigned char*>(MapView(gHandles[kSampleLog], FILE_MAP_WRITE, Areas.LogSize));
    if (Areas.Log == nullptr) return "cannot map the sample log";
  }
  return {};
}

void CloseAreaHandles() {
  for (int i : {kData, kExchange, kSampleLog}) {
    if (gHandles[i] != nullptr) CloseHandle(gHandles[i]);
    gHandles[i] = nullptr;
  }
}

TWallsDown Confine(const TArguments& /*Args*/, const TWallSet& /*Walls*/) {
  // The job object holds the runner from its first instruction; the program checks it.
  return {};
}

void MakeAbsolute(std::vector<std::string>& Files) {
  for (std::string& file : Files) {
    const std::wstring wide = WidenUtf8(file);
    wchar_t absolute[MAX_PATH * 4];
    const DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH * 4, absolute, nullptr);
    if (n > 0 && n < MAX_PATH * 4) file = NarrowToUtf8(std::wstring(absolute, n));
  }
}

void ClosePluginHandle() {
  if (gHandles[kPlugin] != nullptr) CloseHandle(gHandles[kPlugin]);
  gHandles[kPlugin] = nullptr;
}

void EndAtExitBeforeHandlers() {
  // The C runtime's exit runs the program's handlers, then ExitProcess with the kernel's code,
  // which the program reads from the system; nothing of this runner writes to a plug-in's
  // memory on the way.
}

long ReadRequest(void* Buffer, size_t Size) {
  DWORD got = 0;
  if (ReadFile(gHandles[kControl], Buffer, static_cast<DWORD>(Size), &got, nullptr))
    return static_cast<long>(got);
  // A longer message: as long as the buffer, so it is refused for its size.
  return GetLastError() == ERROR_MORE_DATA ? static_cast<long>(got) : 0;
}

bool WriteReply(const void* Bytes, size_t Size) {
  return WriteAll(gHandles[kControl], Bytes, Size);
}

void WriteListingLine(const std::string& Line) {
  const std::string text = Line + "\n";
  WriteAll(gHandles[kControl], text.data(), text.size());
}

void EndRunner(int Code) {
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(Code));
  std::_Exit(Code);
}

void NoteStopTarget() {
  // The events were given with the handles.
}

void StopForTheProgram() {
  // Set and waited for at once: the program, woken, suspends this thread wherever it is.
  SignalObjectAndWait(gHandles[kStopped], gHandles[kGo], INFINITE, FALSE);
}

}  // namespace trelvik::runner
