#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/Clock.h"
#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "runner/client/RunnerProcess.h"
#include "runner/protocol/RunnerProtocol.h"

namespace trelvik {
namespace {

[[noreturn]] void RaiseOS(const std::string& What, int Error) {
  throw EOSError(What + " failed. " + std::strerror(Error), Error);
}

// A copy above every number the runner's descriptors could collide with.
int HighCopy(int Fd) {
  const int copy = fcntl(Fd, F_DUPFD_CLOEXEC, 100);
  if (copy < 0) RaiseOS("fcntl", errno);
  return copy;
}

constexpr const char* kDirectoryPrefix = "trelvik-runner.";

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// A runner's private folder, named after this program's process so that a later start knows
// whose it was ("trelvik-runner.<pid>.XXXXXX").
std::string MakeRunnerDirectory() {
  static std::once_flag cleaned;
  std::call_once(cleaned, [] { RemoveStaleRunnerDirectories(TemporaryFolder()); });
  std::string dir =
      TemporaryFolder() + "/" + kDirectoryPrefix + std::to_string(getpid()) + ".XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) RaiseOS("mkdtemp", errno);
  return dir;
}

// Starts Path with Args: Fds become descriptors 3 to 7, Output its standard output and error;
// it runs in Directory with no environment and default signal handling. 0, or an error number
// with the call that failed in Call.
int Spawn(const std::string& Path, const std::vector<std::string>& Args,
          const std::array<TNativeHandle, 5>& Fds, int Output, const std::string& Directory,
          pid_t& Pid, std::string& Call) {
  std::vector<int> high;
  for (int fd : Fds) high.push_back(fd >= 0 ? HighCopy(fd) : -1);
  const int highOutput = HighCopy(Output);
  // Each set-up call is checked: a runner started without one of its actions (a descriptor
  // left open, the wrong folder) must not start at all.
  int rc = 0;
  auto check = [&](int Result, const char* Name) {
    if (rc == 0 && Result != 0) {
      rc = Result;
      Call = Name;
    }
  };
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
  const bool haveActions = rc == 0;
  check(posix_spawnattr_init(&attributes), "posix_spawnattr_init");
  const bool haveAttributes = haveActions && rc == 0;
  if (rc == 0) {
    check(posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
          "posix_spawn_file_actions_addopen");
    check(posix_spawn_file_actions_adddup2(&actions, highOutput, STDOUT_FILENO),
          "posix_spawn_file_actions_adddup2");
    check(posix_spawn_file_actions_adddup2(&actions, highOutput, STDERR_FILENO),
          "posix_spawn_file_actions_adddup2");
    for (size_t i = 0; i < high.size(); ++i)
      if (high[i] >= 0)
        check(posix_spawn_file_actions_adddup2(&actions, high[i],
                                               runner::ControlFd + static_cast<int>(i)),
              "posix_spawn_file_actions_adddup2");
    check(posix_spawn_file_actions_addclosefrom_np(&actions, runner::PluginFd + 1),
          "posix_spawn_file_actions_addclosefrom_np");
    check(posix_spawn_file_actions_addchdir_np(&actions, Directory.c_str()),
          "posix_spawn_file_actions_addchdir_np");
    sigset_t none, all;
    check(sigemptyset(&none) != 0 ? errno : 0, "sigemptyset");
    check(sigfillset(&all) != 0 ? errno : 0, "sigfillset");
    check(posix_spawnattr_setsigmask(&attributes, &none), "posix_spawnattr_setsigmask");
    check(posix_spawnattr_setsigdefault(&attributes, &all), "posix_spawnattr_setsigdefault");
    check(posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
          "posix_spawnattr_setflags");
  }
  if (rc == 0) {
    // Its name without the folder: the runner's arguments are the kernel's to read, and say
    // nothing of where the program is installed.
    std::vector<std::string> strings = {Path.substr(Path.rfind('/') + 1)};
    strings.insert(strings.end(), Args.begin(), Args.end());
    std::vector<char*> argv;
    for (std::string& a : strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    // No environment: nothing of the user's (LD_PRELOAD and the like) reaches the runner.
    char* environment[] = {nullptr};
    check(posix_spawn(&Pid, Path.c_str(), &actions, &attributes, argv.data(), environment),
          "posix_spawn");
  }
  if (haveActions) posix_spawn_file_actions_destroy(&actions);
  if (haveAttributes) posix_spawnattr_destroy(&attributes);
  for (int fd : high)
    if (fd >= 0) close(fd);
  close(highOutput);
  return rc;
}

// "Seccomp:", "Seccomp_filters:" and "NoNewPrivs:" of a /proc status file.
struct TStatus {
  int Mode = -1;
  int Filters = -1;
  int NoNewPrivs = -1;
};
TStatus ReadStatus(const std::string& Path) {
  TStatus status;
  std::FILE* f = std::fopen(Path.c_str(), "re");
  if (f == nullptr) return status;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    int value = 0;
    if (std::sscanf(line, "Seccomp: %d", &value) == 1) status.Mode = value;
    if (std::sscanf(line, "Seccomp_filters: %d", &value) == 1) status.Filters = value;
    if (std::sscanf(line, "NoNewPrivs: %d", &value) == 1) status.NoNewPrivs = value;
  }
  std::fclose(f);
  return status;
}

std::string LinkText(const std::string& Path) {
  char text[256];
  const ssize_t n = readlink(Path.c_str(), text, sizeof text);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

// Namespaces other than the program's, and a root that is not the program's.
bool HasOwnNamespaces(pid_t Pid) {
  const std::string proc = "/proc/" + std::to_string(Pid);
  for (const char* ns : {"/ns/user", "/ns/mnt"}) {
    const std::string runner = LinkText(proc + ns);
    if (runner.empty() || runner == LinkText(std::string("/proc/self") + ns)) return false;
  }
  struct stat root {
  }, ours{};
  if (stat((proc + "/root/").c_str(), &root) != 0 || stat("/", &ours) != 0) return false;
  return root.st_dev != ours.st_dev || root.st_ino != ours.st_ino;
}

}  // namespace

TRunnerProcess::TConfinement TRunnerProcess::Confinement() const {
  // A container may have filters of its own on the program: the runner has those too.
  static const TStatus program = ReadStatus("/proc/self/status");
  const TStatus runner = ReadStatus("/proc/" + std::to_string(FPid) + "/status");
  TConfinement c;
  c.NoNewPrivs = runner.NoNewPrivs == 1;
  c.OwnNamespaces = HasOwnNamespaces(FPid);
  if (runner.Filters >= 0 && program.Filters >= 0) {
    c.OwnFilters = runner.Filters - program.Filters;
    if (c.OwnFilters > 0 && runner.Mode != 2) c.OwnFilters = -1;
  }
  return c;
}

void RemoveStaleRunnerDirectories(const std::string& Folder) {
  DIR* dir = opendir(Folder.c_str());
  if (dir == nullptr) return;
  const std::string prefix = kDirectoryPrefix;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(prefix, 0) != 0) continue;
    // "<pid>.XXXXXX": a program of ours that no longer runs.
    const size_t dot = name.find('.', prefix.size());
    if (dot == std::string::npos || dot == prefix.size() || name.size() - dot != 7) continue;
    const std::string digits = name.substr(prefix.size(), dot - prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
    const pid_t owner = static_cast<pid_t>(std::stol(digits));
    const std::string path = Folder + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    if (owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH) continue;
    // Only an empty folder goes: a runner's folder never holds anything.
    rmdir(path.c_str());
  }
  closedir(dir);
}

std::string SignalName(int Signal) {
  const char* abbrev = sigabbrev_np(Signal);
  return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(Signal);
}

std::string DefaultRunnerPath() {
  return ProgramDirectory(ProgramFileName()) + "/trelvik-runner";
}

std::string TRunnerEnd::Reason() const {
  return Exited ? "called exit(" + std::to_string(Code) + ")" : "killed by " + SignalName(Signal);
}

TRunnerProcess::TRunnerProcess(TRunnerStart Start) : FLabel(std::move(Start.Label)) {
  FDirectory = MakeRunnerDirectory();
  // The runner's end never blocks: what does not fit in the pipe while the program is busy
  // elsewhere is lost, not waited for.
  int out[2];
  if (pipe2(out, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int err = errno;
    rmdir(FDirectory.c_str());
    RaiseOS("pipe2", err);
  }
  FOutput = out[0];
  int rc = 0;
  std::string call;
  try {
    rc = Spawn(Start.Path, Start.Args, Start.Handles, out[1], FDirectory, FPid, call);
  } catch (...) {
    close(out[1]);
    close(FOutput);
    rmdir(FDirectory.c_str());
    throw;
  }
  close(out[1]);
  if (rc != 0) {
    FPid = -1;
    FReaped = true;
    close(FOutput);
    FOutput = -1;
    rmdir(FDirectory.c_str());
    RaiseOS("Starting the kernel runner " + Start.Path +
                (call == "posix_spawn" ? std::string() : " (" + call + ")"),
            rc);
  }
  // Readable when the runner ends: its end is seen at once, not at the next poll. Where the
  // system has no pidfd, the wait asks every 20 ms instead.
  FPidFd = static_cast<int>(syscall(SYS_pidfd_open, FPid, 0));
}

TRunnerProcess::~TRunnerProcess() {
  Kill();
  FinishOutput();
  if (FPidFd >= 0) close(FPidFd);
  if (FOutput >= 0) close(FOutput);
  if (!FDirectory.empty()) rmdir(FDirectory.c_str());
}

bool TRunnerProcess::Ended() {
  if (FReaped) return true;
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(FPid), &info, WEXITED | WNOHANG) != 0 || info.si_pid != FPid)
    return false;
  FReaped = true;
  FEnd.Exited = info.si_code == CLD_EXITED;
  (FEnd.Exited ? FEnd.Code : FEnd.Signal) = info.si_status;
  Drain();
  return true;
}

void TRunnerProcess::Kill() {
  if (FReaped) return;
  kill(FPid, SIGKILL);
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(FPid), &info, WEXITED) != 0 && errno == EINTR) {
  }
  FReaped = true;
  FEnd.Exited = info.si_code == CLD_EXITED;
  (FEnd.Exited ? FEnd.Code : FEnd.Signal) = info.si_status;
  Drain();
}

TRunnerProcess::TWait TRunnerProcess::Wait(TNativeHandle Fd, double Deadline,
                                           const std::function<bool()>& Cancelled) {
  for (;;) {
    if (Cancelled && Cancelled()) return TWait::Cancelled;
    const double left = Deadline - MonotonicSeconds();
    if (left <= 0) return TWait::TimedOut;
    pollfd p[3] = {{Fd, POLLIN, 0}, {FOutput, POLLIN, 0}, {FReaped ? -1 : FPidFd, POLLIN, 0}};
    const int ready = poll(p, 3, static_cast<int>(std::min(left, 0.02) * 1000) + 1);
    if (ready < 0 && errno != EINTR) RaiseOS("poll", errno);
    if (p[1].revents != 0) Drain();
    if (Fd >= 0 && p[0].revents != 0) return TWait::Readable;
    if ((p[2].revents != 0 || FPidFd < 0 || FReaped) && Ended()) return TWait::Ended;
  }
}

void TRunnerProcess::Drain() {
  char buffer[4096];
  for (;;) {
    if (FOutput < 0) return;
    const ssize_t got = read(FOutput, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) {
        close(FOutput);
        FOutput = -1;
      }
      return;
    }
    TakeOutput(buffer, static_cast<size_t>(got));
  }
}

void TRunnerProcess::ShowLine(const std::string& Line) {
  const std::string text = FLabel + ": " + Line + "\n";
  // One write per line, so the lines of runners side by side do not mix.
  (void)!write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace trelvik
