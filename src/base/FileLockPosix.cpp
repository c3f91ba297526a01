#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/Exceptions.h"
#include "base/FileLock.h"

namespace trelvik {

std::string TFileLock::LockFileName(const std::string& Path) {
  return Path + ".lock";
}

TFileLock::TFileLock(const std::string& Path) {
  const std::string lockFile = LockFileName(Path);
  // O_NOFOLLOW: a link planted under the lock file's name is not followed.
  FFd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (FFd < 0) throw EFCreateError(CannotCreateFileMessage(lockFile, errno));
  while (::flock(FFd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(FFd);
    throw EFCreateError(CannotCreateFileMessage(lockFile, err));
  }
}

TFileLock::~TFileLock() {
  // Closing the descriptor releases the lock.
  if (FFd >= 0) ::close(FFd);
}

}  // namespace trelvik
