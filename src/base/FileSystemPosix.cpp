#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/Exceptions.h"
#include "base/FileSystem.h"

namespace trelvik {

std::string ReadWholeFile(const std::string& Path) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFOpenError(CannotOpenFileMessage(Path, errno));
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw EFOpenError(CannotOpenFileMessage(Path, EISDIR));
  }
  std::string content;
  if (st.st_size > 0) content.reserve(static_cast<size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw EFOpenError(CannotOpenFileMessage(Path, err));
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

int64_t GetFileSize(const std::string& FileName) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0) throw EFOpenError(CannotOpenFileMessage(FileName, errno));
  return static_cast<int64_t>(st.st_size);
}

bool FileExists(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool RemoveFile(const std::string& Path) {
  return ::unlink(Path.c_str()) == 0;
}

std::string ProgramFileName() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

std::string ProgramDirectory(const std::string& ProgramFile) {
  return std::filesystem::path(ProgramFile).parent_path().string();
}

}  // namespace trelvik
