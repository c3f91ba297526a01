// A process that does with one plug-in DLL what the runner does before and in its jobs: fault
// reports installed, the DLL loaded and checked, its library sealed, its first kernel called
// through the checked call. What it prints and how it ends are the test's to read.
//   trelvik-test-plugin-host RECORD DLL call|write|overflow|list
// RECORD is a file that receives the fault record (a mapping of it, as the exchange area is).
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/Win32Text.h"
#include "runner/process/CheckedCall.h"
#include "runner/process/PluginLoader.h"
#include "runner/process/sandbox/FaultReports.h"
#include "runner/protocol/RunnerProtocol.h"

using namespace trelvik;
using namespace trelvik::runner;

namespace {

int ThreadsOfThisProcess() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
}

// The first writable section of the module loaded from Path.
volatile char* WritableByteOf(const std::string& Path) {
  const auto base = reinterpret_cast<uintptr_t>(GetModuleHandleW(WidenUtf8(Path).c_str()));
  if (base == 0) return nullptr;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + static_cast<uintptr_t>(dos->e_lfanew));
  const auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
      reinterpret_cast<uintptr_t>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
    if ((section->Characteristics & IMAGE_SCN_MEM_WRITE) != 0)
      return reinterpret_cast<volatile char*>(base + section->VirtualAddress);
  return nullptr;
}

// Calls itself until the stack runs out: the flag is never set, though the compiler cannot know.
volatile bool gDeepEnough = false;
int Deeper(int Depth) {
  volatile char room[4096];
  room[0] = static_cast<char>(Depth);
  if (gDeepEnough) return room[0];
  return Deeper(Depth + 1) + room[0];
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc != 4) return 64;
  const std::string recordFile = Argv[1], dll = Argv[2], mode = Argv[3];
  HANDLE file = CreateFileW(WidenUtf8(recordFile).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE mapping =
      file == INVALID_HANDLE_VALUE
          ? nullptr
          : CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, sizeof(TFaultRecord), nullptr);
  auto* record = mapping == nullptr ? nullptr
                                    : static_cast<TFaultRecord*>(MapViewOfFile(
                                          mapping, FILE_MAP_WRITE, 0, 0, sizeof(TFaultRecord)));
  if (record == nullptr) return 65;
  InstallFaultHandlers(record);
  if (mode == "overflow") return Deeper(0);

  // Named as the program names a plug-in it copied: after the file the user gave.
  NameModule(dll.c_str(), "named.dll");
  const TPlugin plugin = LoadPlugin("named.dll", dll, {"InverseDCT_Ref_Pas_1_a"});
  if (!plugin.Rejected.empty()) {
    std::printf("rejected: %s\n", plugin.Rejected.c_str());
    return 2;
  }
  std::string error;
  if (!SealPlugins(error)) {
    std::printf("not sealed: %s\n", error.c_str());
    return 4;
  }
  NoteLoadedModules();
  if (mode == "list") {
    for (const TPluginKernel& k : plugin.Kernels) std::printf("%s\n", k.Name.c_str());
    return 0;
  }
  if (mode == "write") {
    volatile char* byte = WritableByteOf(dll);
    if (byte == nullptr) return 66;
    std::printf("writing at %p\n", static_cast<volatile void*>(byte));
    std::fflush(stdout);
    *byte = 1;
    return 0;
  }
  EnableUpperHalvesCheck();
  alignas(32) TsdCoefBlock coef = {};
  alignas(32) TsdIntArray64 quant = {};
  alignas(32) TsdSampleBlock sample = {};
  alignas(32) TsdIntArray64 wrksp = {};
  coef[0] = 80;
  for (int32_t& q : quant) q = cIAccConstScale;
  const int before = ThreadsOfThisProcess();
  const uint32_t bits =
      trelvik_checked_call(plugin.Kernels.front().Function, coef, quant, sample, wrksp);
  std::printf("%s; sample %d; threads started %d\n",
              bits == 0 ? "kept the convention" : CallViolationText(bits), sample[0],
              ThreadsOfThisProcess() - before);
  return 0;
}
