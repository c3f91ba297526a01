// The runner's system on Linux: the descriptors 3 to 7, mmap, the namespaces, Landlock and
// seccomp, and SIGSTOP for the timed runs' stops.

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/process/RunnerHost.h"
#include "runner/process/sandbox/Confinement.h"
#include "runner/process/sandbox/Landlock.h"
#include "runner/process/sandbox/Namespaces.h"
#include "runner/process/sandbox/Policies.h"

namespace trelvik::runner {
namespace {

template <class T>
T* MapArea(int Fd, size_t& Size, int Protection) {
  struct stat st {};
  if (fstat(Fd, &st) != 0 || st.st_size <= 0) return nullptr;
  Size = static_cast<size_t>(st.st_size);
  // Populated at once: one call instead of a page fault per page of the first job.
  void* m = mmap(nullptr, Size, Protection, MAP_SHARED | MAP_POPULATE, Fd, 0);
  if (m == MAP_FAILED) return nullptr;
  // A shared mapping is populated for reading; the first write to each page would still fault
  // during the job. Made writable now, before the job (and before its policy).
  if ((Protection & PROT_WRITE) != 0) madvise(m, Size, MADV_POPULATE_WRITE);
  return static_cast<T*>(m);
}

pid_t gStopPid = 0;
pid_t gStopTid = 0;

}  // namespace

bool TakeHandles(const TArguments& /*Args*/, std::string& /*Error*/) {
  // They are the descriptors 3 to 7.
  return true;
}

bool PrepareProcess(std::string& Error) {
  return ConfineProcess(Error);
}

void PrintWalls(std::FILE* Out) {
  PrintPolicies(Out);
}

std::string MapGivenAreas(TMappedAreas& Areas) {
  Areas.Data = MapArea<const unsigned char>(DataFd, Areas.DataSize, PROT_READ);
  Areas.Exchange = MapArea<unsigned char>(ExchangeFd, Areas.ExchangeSize, PROT_READ | PROT_WRITE);
  if (Areas.Data == nullptr || Areas.Exchange == nullptr)
    return "cannot map the data and exchange areas";
  // Not populated: a runner that only validates never touches it; the timing job does, before
  // its first run.
  struct stat logStat {};
  if (fstat(SampleLogFd, &logStat) == 0 && logStat.st_size > 0) {
    Areas.LogSize = static_cast<size_t>(logStat.st_size);
    void* m = mmap(nullptr, Areas.LogSize, PROT_READ | PROT_WRITE, MAP_SHARED, SampleLogFd, 0);
    if (m == MAP_FAILED) return "cannot map the sample log";
    Areas.Log = static_cast<unsigned char*>(m);
  }
  return {};
}

// What a loaded plug-in and its jobs may add to the address space: a library, its
// constructors' memory and a job's stack. A kernel's allocation beyond it fails.
constexpr size_t kLoadingBudget = size_t{32} << 20;
// The heap grown ahead of the policy, which leaves brk out.
constexpr size_t kHeapAhead = size_t{8} << 20;

// The limits, the namespaces with their empty root, the file system rules and the system call
// policy, in that order (the limit reads /proc, which the root hides).
TWallsDown Confine(const TArguments& Args, const TWallSet& Walls) {
  GrowHeap(kHeapAhead);
  LimitAddressSpace(kLoadingBudget);
  TWallsDown down;
  std::string error = "left out";
  // Bytes on a descriptor need no path: no file on disk is read.
  const std::vector<std::string> readable =
      Args.PluginOnFd ? std::vector<std::string>() : Args.Plugins;
  std::vector<std::string> rootFiles = LoadedRuntimeLibraries();
  rootFiles.insert(rootFiles.end(), readable.begin(), readable.end());
  switch (Walls.Namespaces ? EnterEmptyRoot(rootFiles, error) : TNamespaceResult::Unavailable) {
    case TNamespaceResult::Entered:
      break;
    case TNamespaceResult::Unavailable:
      down.Add("runs without its namespaces: " + error);
      break;
    case TNamespaceResult::Failed:
      down.Add("runs without its namespaces: " + error);
      down.Failed = true;
      break;
  }
  if (!DropPrivileges(error)) {
    down.Add(error);
    down.Failed = true;
  }
  int abi = 0;
  error = "left out";
  if (!Walls.Landlock || !ApplyLandlock(readable, abi, error)) {
    down.Add("runs without its file system rules: " + error);
    down.Failed = true;
  }
  error = "left out";
  if (!Walls.Seccomp || !LoadPolicy(RunnerPolicy(), error)) {
    down.Add("runs without its seccomp filter: " + error);
    down.Failed = true;
  }
  return down;
}

void MakeAbsolute(std::vector<std::string>& Files) {
  for (std::string& file : Files) {
    if (file.empty() || file[0] == '/') continue;
    char* absolute = realpath(file.c_str(), nullptr);
    if (absolute != nullptr) file = absolute;
    std::free(absolute);
  }
}

void CloseAreaHandles() {
  close(DataFd);
  close(ExchangeFd);
  close(SampleLogFd);
}

void ClosePluginHandle() {
  close(PluginFd);
}

void EndAtExitBeforeHandlers() {
  on_exit([](int Status, void*) { _exit(Status); }, nullptr);
}

long ReadRequest(void* Buffer, size_t Size) {
  const ssize_t got = read(ControlFd, Buffer, Size);
  return got <= 0 ? 0 : got;
}

bool WriteReply(const void* Bytes, size_t Size) {
  return write(ControlFd, Bytes, Size) == static_cast<ssize_t>(Size);
}

void WriteListingLine(const std::string& Line) {
  dprintf(ControlFd, "%s\n", Line.c_str());
}

void EndRunner(int Code) {
  _exit(Code);
}

void NoteStopTarget() {
  gStopPid = getpid();
  gStopTid = gettid();
}

void StopForTheProgram() {
  // At once, whatever the kernel did to the signal mask (SIGSTOP cannot be blocked), and without
  // a call the job policy forbids.
  syscall(SYS_tgkill, gStopPid, gStopTid, SIGSTOP);
}

}  // namespace trelvik::runner
