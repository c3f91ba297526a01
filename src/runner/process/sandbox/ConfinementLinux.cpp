#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runner/process/sandbox/Confinement.h"
#include "runner/protocol/RunnerProtocol.h"

namespace trelvik::runner {

bool ConfineProcess(std::string& Error) {
  // Nothing of the parent's but the four descriptors of the protocol (and the standard ones).
  if (syscall(SYS_close_range, SampleLogFd + 1, ~0U, 0) != 0) {
    Error = std::string("close_range: ") + std::strerror(errno);
    return false;
  }
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_DUMPABLE, 0) != 0) {
    Error = std::string("prctl: ") + std::strerror(errno);
    return false;
  }
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_CORE, &none) != 0 || setrlimit(RLIMIT_FSIZE, &none) != 0) {
    Error = std::string("setrlimit: ") + std::strerror(errno);
    return false;
  }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Enough for the mapped data and exchange areas and the runner itself; a kernel that tries
  // to take the machine's memory meets this first.
  const rlimit space{size_t{4} << 30, size_t{4} << 30};
  setrlimit(RLIMIT_AS, &space);
#endif
  return true;
}

}  // namespace trelvik::runner
