#include "base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/Exceptions.h"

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

}  // namespace

void WriteFileAtomically(const std::string& Path, const std::string& Content) {
  const std::string RealPath = ResolveLink(Path);
  std::string temp = RealPath + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) throw EFCreateError(CannotCreateFileMessage(Path, errno));

  auto fail = [&](int err) {
    close(fd);
    unlink(temp.c_str());
    throw EInOutError("Cannot write file \"" + Path + "\". " + std::strerror(err));
  };

  // Keep the old file's permissions; a new file gets the usual 0666 & ~umask.
  struct stat st {};
  if (stat(RealPath.c_str(), &st) == 0) {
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

}  // namespace trelvik
