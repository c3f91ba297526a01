/*
 * Gives both platforms' locks one naming rule: data.txt is guarded by data.txt.lock.
 */
#include "base/FileLock.h"

namespace trelvik {

std::string TFileLock::LockFileName(const std::string& Path) {
  return Path + ".lock";
}

}  // namespace trelvik
