#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/Win32Text.h"
#include "runner/process/sandbox/FaultReports.h"

// On Windows the record's Signal holds the exception code (0xC0000005 for an access violation),
// the code the runner then ends with, so the program reads the same from its exit code.

namespace trelvik::runner {
namespace {

TFaultRecord* gRecord = nullptr;
// The plug-in is loaded from the program's copy: a fault in it is named after the file.
std::wstring gNamedPath;
std::string gNamedFile;

// "name+0xhex" into Out, without the heap: the handler may run on a stack that has run out.
void FormatWhere(const char* Name, uintptr_t Offset, char* Out, size_t Size) {
  std::snprintf(Out, Size, "%s+0x%llx", Name, static_cast<unsigned long long>(Offset));
}

void NameWhere(uintptr_t Pc, char* Out, size_t Size) {
  HMODULE module = nullptr;
  wchar_t path[MAX_PATH] = {};
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(Pc), &module) == 0 ||
      GetModuleFileNameW(module, path, MAX_PATH) == 0) {
    FormatWhere("?", Pc, Out, Size);
    return;
  }
  const uintptr_t offset = Pc - reinterpret_cast<uintptr_t>(module);
  // The loader matches the path however it was spelt (a drive letter, slashes).
  if (!gNamedPath.empty() && GetModuleHandleW(gNamedPath.c_str()) == module) {
    FormatWhere(gNamedFile.c_str(), offset, Out, Size);
    return;
  }
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p != L'\0'; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  char narrow[MAX_PATH] = {};
  if (WideCharToMultiByte(CP_UTF8, 0, name, -1, narrow, sizeof narrow, nullptr, nullptr) == 0)
    std::snprintf(narrow, sizeof narrow, "?");
  FormatWhere(narrow, offset, Out, Size);
}

// Called for an exception nothing handled: what the loader catches itself (a sealed plug-in's
// library writing at process exit) never comes here, so a kernel's own ExitProcess keeps its
// code.
LONG WINAPI OnUnhandled(EXCEPTION_POINTERS* Info) {
  const EXCEPTION_RECORD* record = Info->ExceptionRecord;
  const DWORD code = record->ExceptionCode;
  if (gRecord != nullptr) {
    gRecord->Signal = code;
    uintptr_t address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
    // For an access violation the second parameter is the data address it touched.
    if ((code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_IN_PAGE_ERROR) &&
        record->NumberParameters >= 2)
      address = static_cast<uintptr_t>(record->ExceptionInformation[1]);
    gRecord->Address = address;
#ifdef _WIN64
    const auto sp = static_cast<uintptr_t>(Info->ContextRecord->Rsp);
#else
    const auto sp = static_cast<uintptr_t>(Info->ContextRecord->Esp);
#endif
    // A fault just below the stack pointer is the stack running out, as the system says of
    // the guard page.
    if (code == EXCEPTION_STACK_OVERFLOW ||
        (code == EXCEPTION_ACCESS_VIOLATION && address <= sp + 256 && address + 65536 >= sp))
      gRecord->StackOverflow = 1;
    NameWhere(reinterpret_cast<uintptr_t>(record->ExceptionAddress), gRecord->Where,
              sizeof gRecord->Where);
  }
  // Ended with the exception's code, as Windows ends an unhandled one, but without the error
  // report and its dialog, and without the exit handlers of a library that may be broken.
  TerminateProcess(GetCurrentProcess(), code);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

// Windows names the module of an address when asked (GetModuleHandleExW), even in the
// handler: there is nothing to list in advance.
void NoteLoadedModules() {}

void NameModule(const char* Path, const char* File) {
  gNamedPath = WidenUtf8(Path);
  gNamedFile = File;
}

void InstallFaultHandlers(TFaultRecord* Record) {
  gRecord = Record;
  // Stack for the handler when the thread's own has run out.
  ULONG guarantee = 64 * 1024;
  SetThreadStackGuarantee(&guarantee);
  SetUnhandledExceptionFilter(OnUnhandled);
}

}  // namespace trelvik::runner
