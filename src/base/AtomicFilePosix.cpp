#include "base/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/Exceptions.h"
#include "base/TemporaryFileNames.h"

namespace trelvik {

namespace {

// A symbolic link stays a link: the file it points to is the one replaced.
std::string ResolveLink(const std::string& Path) {
  struct stat st {};
  if (lstat(Path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return Path;
  char* real = realpath(Path.c_str(), nullptr);
  if (real == nullptr) return Path;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

TSplitPath Split(const std::string& Path) {
  return SplitPath(Path, "/");
}

}  // namespace

namespace {

// Whether the file to replace exists (its status in St); raises when it may not be written.
bool CheckTarget(const std::string& Path, const std::string& RealPath, TLinks Links,
                 struct stat& St) {
  const bool Exists =
      (Links == TLinks::Follow ? stat(RealPath.c_str(), &St) : lstat(RealPath.c_str(), &St)) == 0;
  if (Exists && S_ISLNK(St.st_mode))
    throw EFCreateError("Cannot create file \"" + Path + "\". Is a symbolic link");
  // Renaming over a device or a FIFO would replace the node by a regular file.
  if (Exists && S_ISDIR(St.st_mode)) throw EFCreateError(CannotCreateFileMessage(Path, EISDIR));
  if (Exists && !S_ISREG(St.st_mode))
    throw EFCreateError("Cannot create file \"" + Path + "\". Not a regular file");
  return Exists;
}

}  // namespace

void CheckWritableFile(const std::string& Path, TLinks Links) {
  struct stat st {};
  CheckTarget(Path, Links == TLinks::Follow ? ResolveLink(Path) : Path, Links, st);
}

void WriteFileAtomically(const std::string& Path, const std::string& Content, TLinks Links) {
  // Refused links are not resolved: the rename replaces whatever lies at Path itself, so a
  // link planted after the check is replaced, never followed.
  const std::string RealPath = Links == TLinks::Follow ? ResolveLink(Path) : Path;
  struct stat st {};
  const bool Exists = CheckTarget(Path, RealPath, Links, st);

  const TSplitPath Parts = Split(RealPath);
  std::string temp = Parts.Directory + TempPrefix(Parts.Name) + "XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) throw EFCreateError(CannotCreateFileMessage(Path, errno));

  auto fail = [&](int err) {
    close(fd);
    unlink(temp.c_str());
    throw EInOutError("Cannot write file \"" + Path + "\". " + std::strerror(err));
  };

  // Keep the old file's permissions; a new file gets the usual 0666 & ~umask.
  if (Exists) {
    fchmod(fd, st.st_mode & 07777);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }

  const char* p = Content.data();
  size_t left = Content.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) fail(errno);
  if (close(fd) != 0) {
    int err = errno;
    unlink(temp.c_str());
    throw EInOutError("Cannot write file \"" + Path + "\". " + std::strerror(err));
  }
  if (rename(temp.c_str(), RealPath.c_str()) != 0) {
    int err = errno;
    unlink(temp.c_str());
    throw EFCreateError(CannotCreateFileMessage(Path, err));
  }
}

int RemoveStaleTemporaryFiles(const std::string& Path) {
  const TSplitPath Parts = Split(ResolveLink(Path));
  const std::string Prefix = TempPrefix(Parts.Name);
  const std::string Directory = Parts.Directory.empty() ? "." : Parts.Directory;
  const int DirFd = open(Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DirFd < 0) return 0;
  DIR* Dir = fdopendir(DirFd);
  if (Dir == nullptr) {
    close(DirFd);
    return 0;
  }
  int Removed = 0;
  const uid_t Me = geteuid();
  while (const dirent* Entry = readdir(Dir)) {
    if (!IsTempNameOf(Entry->d_name, Prefix)) continue;
    // Looked at through the directory without following a link; unlinkat never follows one
    // either, so an entry swapped for a link in between only loses that link.
    struct stat st {};
    if (fstatat(DirFd, Entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != Me)
      continue;
    if (unlinkat(DirFd, Entry->d_name, 0) == 0) ++Removed;
  }
  closedir(Dir);
  return Removed;
}

}  // namespace trelvik
