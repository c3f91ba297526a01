#pragma once
// An exclusive lock between processes around a read-modify-replace of one file. The lock is
// held on a lock file of its own beside the file ("<file>.lock"): a lock on the file itself
// would stay on the old inode once the replacement is renamed over it.

#include <string>

namespace trelvik {

class TFileLock {
 public:
  // Blocks until the lock for Path is held. Raises EFCreateError "Cannot create file
  // "<Path>". <reason>" when Path could not be written (CheckWritableFile: a symbolic link, not
  // a regular file), and "Cannot create file "<lock file>". <reason>" when the lock file cannot
  // be opened or locked ("Is a symbolic link", "Not a regular file" for one planted there).
  explicit TFileLock(const std::string& Path);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  // "<Path>.lock".
  static std::string LockFileName(const std::string& Path);

 private:
  int FFd = -1;
};

}  // namespace trelvik
