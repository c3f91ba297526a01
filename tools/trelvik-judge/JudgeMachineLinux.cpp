/*
 * Asks the system for the CPU affinity and process id, and creates files with owner-only
 * permissions, unlinking one whose write fails.
 */
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "JudgeMachine.h"
#include "base/Exceptions.h"

namespace trelvik {

std::vector<int> AllowedCpus() {
  cpu_set_t Set;
  CPU_ZERO(&Set);
  std::vector<int> Cpus;
  // On failure the list stays empty, and OthersLoad then gives no load for it.
  if (::sched_getaffinity(0, sizeof Set, &Set) != 0) return Cpus;
  for (size_t Cpu = 0; Cpu < CPU_SETSIZE; ++Cpu)
    if (CPU_ISSET(Cpu, &Set)) Cpus.push_back(static_cast<int>(Cpu));
  return Cpus;
}

int ThisProcessId() {
  return static_cast<int>(::getpid());
}

void WritePrivateFile(const std::string& Path, const std::string& Text) {
  // O_EXCL fails on a name that exists, even a symbolic link, so 0600 applies to a file created
  // here.
  const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (Fd < 0)
    throw Exception(
        Path + ": " +
        (errno == EEXIST ? "exists already; a key is never replaced" : std::strerror(errno)));
  const bool Written = ::write(Fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
  const bool Closed = ::close(Fd) == 0;
  if (!Written || !Closed) {
    ::unlink(Path.c_str());
    throw Exception(Path + ": cannot be written");
  }
}

}  // namespace trelvik
