#include <fcntl.h>
#include <link.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "runner/process/sandbox/Namespaces.h"
#include "runner/protocol/RunnerProtocol.h"

namespace trelvik::runner {
namespace {

std::string Why(const std::string& What) {
  return What + ": " + std::strerror(errno);
}

bool WriteProcFile(const char* Path, const std::string& Text, std::string& Error) {
  const int fd = open(Path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    Error = Why(std::string("open ") + Path);
    return false;
  }
  const bool ok = write(fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
  if (!ok) Error = Why(std::string("write ") + Path);
  close(fd);
  return ok;
}

// Every folder of Path below Root, made where missing.
bool MakeFolders(const std::string& Root, const std::string& Path, std::string& Error) {
  for (size_t slash = Path.find('/', 1); slash != std::string::npos;
       slash = Path.find('/', slash + 1)) {
    const std::string folder = Root + Path.substr(0, slash);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
      Error = Why("mkdir " + folder);
      return false;
    }
  }
  return true;
}

// The flags of the mount that holds Path which a bind mount of it must keep: a namespace of
// ours may not lift them.
unsigned long LockedFlags(const std::string& Path) {
  struct statvfs st {};
  if (statvfs(Path.c_str(), &st) != 0) return 0;
  unsigned long flags = 0;
  if ((st.f_flag & ST_NOEXEC) != 0) flags |= MS_NOEXEC;
  if ((st.f_flag & ST_NOATIME) != 0) flags |= MS_NOATIME;
  if ((st.f_flag & ST_NODIRATIME) != 0) flags |= MS_NODIRATIME;
  if ((st.f_flag & ST_RELATIME) != 0) flags |= MS_RELATIME;
  return flags;
}

// Source (a file or a folder) appears read-only at Root + Target.
bool BindReadOnly(const std::string& Source, const std::string& Root, const std::string& Target,
                  bool Folder, std::string& Error) {
  if (!MakeFolders(Root, Target, Error)) return false;
  const std::string at = Root + Target;
  if (Folder) {
    if (mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) {
      Error = Why("mkdir " + at);
      return false;
    }
  } else {
    const int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      Error = Why("create " + at);
      return false;
    }
    close(fd);
  }
  if (mount(Source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    Error = Why("bind " + Source);
    return false;
  }
  const unsigned long flags =
      MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | LockedFlags(Source);
  if (mount(nullptr, at.c_str(), nullptr, flags, nullptr) != 0) {
    Error = Why("remount " + at + " read-only");
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> LoadedRuntimeLibraries() {
  std::vector<std::string> files;
  dl_iterate_phdr(
      [](dl_phdr_info* Info, size_t, void* Data) {
        auto* out = static_cast<std::vector<std::string>*>(Data);
        const char* path = Info->dlpi_name;
        if (path == nullptr || path[0] != '/') return 0;
        const char* slash = std::strrchr(path, '/');
        const std::string_view name = slash + 1;
        if (std::find(std::begin(RuntimeLibraries), std::end(RuntimeLibraries), name) !=
            std::end(RuntimeLibraries))
          out->push_back(path);
        return 0;
      },
      &files);
  return files;
}

TNamespaceResult EnterEmptyRoot(const std::vector<std::string>& Files, std::string& Error) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    // Not allowed here (a setting, a container's filter, the limit of namespaces).
    Error = Why("unshare");
    return errno == EPERM || errno == EINVAL || errno == ENOSPC || errno == EUSERS ||
                   errno == ENOSYS || errno == EACCES
               ? TNamespaceResult::Unavailable
               : TNamespaceResult::Failed;
  }
  // The same user inside as outside: the namespace only gives the runner the right to build
  // its own root, which it gives up once the root is built.
  if (!WriteProcFile("/proc/self/setgroups", "deny", Error) ||
      !WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1",
                     Error) ||
      !WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1",
                     Error))
    return TNamespaceResult::Failed;
  // Nothing mounted here reaches the program's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    Error = Why("make the mounts private");
    return TNamespaceResult::Failed;
  }
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    Error = Why("getcwd");
    return TNamespaceResult::Failed;
  }
  const std::string root = cwd;
  if (mount("trelvik-root", root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
            "size=64k,nr_inodes=256,mode=0755") != 0) {
    Error = Why("mount the root");
    return TNamespaceResult::Failed;
  }
  for (const std::string& file : Files)
    if (file.empty() || file[0] != '/' || !BindReadOnly(file, root, file, false, Error))
      return TNamespaceResult::Failed;
  // The plug-in's sealed copy is opened as /proc/self/fd/7, and a memfd cannot be bound: the
  // runner's own descriptor folder is, and nothing else of /proc.
  if (!BindReadOnly("/proc/self/fd", root, "/proc/self/fd", true, Error))
    return TNamespaceResult::Failed;
  if (chdir(root.c_str()) != 0 || syscall(SYS_pivot_root, ".", ".") != 0 ||
      umount2(".", MNT_DETACH) != 0 || chdir("/") != 0) {
    Error = Why("pivot_root");
    return TNamespaceResult::Failed;
  }
  if (mount(nullptr, "/", nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0) {
    Error = Why("make the root read-only");
    return TNamespaceResult::Failed;
  }
  return TNamespaceResult::Entered;
}

}  // namespace trelvik::runner
