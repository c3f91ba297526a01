#include <linux/capability.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/process/sandbox/Confinement.h"
#include "runner/protocol/RunnerProtocol.h"

namespace trelvik::runner {

bool ConfineProcess(std::string& Error) {
  // Nothing of the parent's but the four descriptors of the protocol (and the standard ones).
  if (syscall(SYS_close_range, PluginFd + 1, ~0U, 0) != 0) {
    Error = std::string("close_range: ") + std::strerror(errno);
    return false;
  }
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    Error = std::string("prctl: ") + std::strerror(errno);
    return false;
  }
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_CORE, &none) != 0 || setrlimit(RLIMIT_FSIZE, &none) != 0) {
    Error = std::string("setrlimit: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool DropPrivileges(std::string& Error) {
  // Not before: a runner that may not be dumped cannot write its namespace's user map.
  if (prctl(PR_SET_DUMPABLE, 0) != 0) {
    Error = std::string("prctl: ") + std::strerror(errno);
    return false;
  }
  // A runner started by root, and one in a user namespace of its own, keeps its user but no
  // capability: it cannot raise its limits again, mount anything, nor pass the file system
  // rules by a privilege.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct noCaps[2] = {};
  if (syscall(SYS_capset, &header, noCaps) != 0) {
    Error = std::string("capset: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void LimitAddressSpace(size_t Budget) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // What the runner holds now (its code, the mapped areas, its heap), read before the file
  // system rules close /proc, and what loading a plug-in and running it may add.
  unsigned long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  if (pages == 0) return;
  const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + Budget;
  const rlimit space{limit, limit};
  setrlimit(RLIMIT_AS, &space);
#else
  (void)Budget;
#endif
}

void GrowHeap(size_t Bytes) {
  // Allocations of the loader and of constructors come from this, so the policy can leave
  // brk out; nothing of it is given back.
  mallopt(M_TRIM_THRESHOLD, -1);
  // Taken from the heap, not mapped apart, and given back to the heap.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(2 * Bytes));
  void* block = std::malloc(Bytes);
  asm volatile("" : : "r"(block) : "memory");
  std::free(block);
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

}  // namespace trelvik::runner
