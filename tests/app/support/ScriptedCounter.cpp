/*
 * Works out where a test process leaves its counter script and which process is the parent, so
 * that both sides arrive at the same file. The test uses its own id and the runner its parent's
 * id, each passed to ScriptedCounterPath.
 */
#include "support/ScriptedCounter.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include "base/FileSystem.h"
#else
#include <unistd.h>
#endif

namespace trelvik {

#ifdef _WIN32
// The test programs and their runner lie in one folder; the runner's environment may hold no
// temporary folder.
std::string ScriptedCounterPath(unsigned long Process) {
  return PathInDirectory(ProgramDirectory(ProgramFileName()),
                         "trelvik-scripted-counter-" + std::to_string(Process) + ".txt");
}

unsigned long ScriptedCounterProcess() {
  return GetCurrentProcessId();
}

unsigned long ScriptedCounterParent() {
  const HANDLE Snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (Snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W Entry{};
  // Process32FirstW fails unless the size is set beforehand.
  Entry.dwSize = sizeof Entry;
  // Stays 0 if this process is not found, the same result as for a failed snapshot.
  unsigned long Parent = 0;
  for (BOOL More = Process32FirstW(Snapshot, &Entry); More; More = Process32NextW(Snapshot, &Entry))
    if (Entry.th32ProcessID == GetCurrentProcessId()) Parent = Entry.th32ParentProcessID;
  CloseHandle(Snapshot);
  return Parent;
}
#else
// The process itself gets the bare relative name; from another process, id 4711 gives
// /proc/4711/cwd/ and that name. The second form works only while that process is alive.
std::string ScriptedCounterPath(unsigned long Process) {
  return Process == static_cast<unsigned long>(getpid())
             ? std::string(SCRIPTEDCOUNTERFILE)
             : "/proc/" + std::to_string(Process) + "/cwd/" + SCRIPTEDCOUNTERFILE;
}

unsigned long ScriptedCounterProcess() {
  return static_cast<unsigned long>(getpid());
}

unsigned long ScriptedCounterParent() {
  return static_cast<unsigned long>(getppid());
}
#endif

}  // namespace trelvik
