#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/AtomicFile.h"
#include "base/Exceptions.h"
#include "base/FileLock.h"

namespace trelvik {

TFileLock::TFileLock(const std::string& Path) {
  // The file the lock guards is refused as its writer would refuse it, before the lock file
  // is made: nothing is written beside a planted link.
  CheckWritableFile(Path);
  const std::string lockFile = LockFileName(Path);
  // O_NOFOLLOW: a link planted under the lock file's name is not followed; O_NONBLOCK: a FIFO
  // planted there does not hold the program up.
  FFd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (FFd < 0 && errno == ELOOP)
    throw EFCreateError("Cannot create file \"" + lockFile + "\". Is a symbolic link");
  if (FFd < 0) throw EFCreateError(CannotCreateFileMessage(lockFile, errno));
  struct stat st {};
  if (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(FFd);
    throw EFCreateError("Cannot create file \"" + lockFile + "\". Not a regular file");
  }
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
