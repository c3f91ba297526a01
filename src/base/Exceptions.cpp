/*
 * Builds the file-error texts from an errno value passed in, so a caller can save it before
 * cleanup overwrites errno.
 */
#include "base/Exceptions.h"

#include <cstring>

namespace trelvik {

std::string CannotOpenFileMessage(const std::string& path, int errnoValue) {
  return "Cannot open file \"" + path + "\". " + std::strerror(errnoValue);
}

std::string CannotCreateFileMessage(const std::string& path, int errnoValue) {
  return "Cannot create file \"" + path + "\". " + std::strerror(errnoValue);
}

}  // namespace trelvik
