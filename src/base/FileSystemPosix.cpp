/*
 * Reads files through POSIX descriptors, keeps the user's own files private and works out the
 * folders the program uses. ReadWholeFile and ReadFileInChunks share the ReadToEnd loop and, like
 * GetFileSize, raise EFOpenError with the path and reason. The helpers for own files answer false
 * or nullopt instead, and judge a file by OwnRegularFile. Descriptors are plain ints, so each
 * reader closes its own on every path, also when a callback throws.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/Exceptions.h"
#include "base/FileSystem.h"

namespace trelvik {

namespace {

std::string TooLargeMessage(const std::string& Path, int64_t MaxSize) {
  return "Cannot open file \"" + Path + "\". File too large, more than " + std::to_string(MaxSize) +
         " bytes";
}

// Only regular files are read: a FIFO would block, a device could be endless.
void CheckReadable(const std::string& Path, const struct stat& St, int64_t MaxSize) {
  if (S_ISDIR(St.st_mode)) throw EFOpenError(CannotOpenFileMessage(Path, EISDIR));
  if (!S_ISREG(St.st_mode))
    throw EFOpenError("Cannot open file \"" + Path + "\". Not a regular file");
  // The limit itself is allowed: a file of exactly MaxSize bytes passes.
  if (St.st_size > MaxSize) throw EFOpenError(TooLargeMessage(Path, MaxSize));
}

// Reads Fd to its end in 64 KiB pieces, handing each to Chunk; a failed read raises for Path.
template <typename TChunk>
void ReadToEnd(int Fd, const std::string& Path, TChunk&& Chunk) {
  char Buffer[1 << 16];
  for (;;) {
    const ssize_t N = ::read(Fd, Buffer, sizeof Buffer);
    if (N == 0) return;
    if (N < 0) {
      // A signal that arrives before any data is no failure; the read is simply repeated.
      if (errno == EINTR) continue;
      throw EFOpenError(CannotOpenFileMessage(Path, errno));
    }
    Chunk(Buffer, static_cast<size_t>(N));
  }
}

}  // namespace

std::string ReadWholeFile(const std::string& Path, int64_t MaxSize) {
  // Looked at before opening, so a device is never opened; and again on the open file, which
  // may not be the one looked at. O_NONBLOCK keeps the open of a FIFO without a writer from
  // waiting for one.
  struct stat St {};
  if (::stat(Path.c_str(), &St) != 0) throw EFOpenError(CannotOpenFileMessage(Path, errno));
  CheckReadable(Path, St, MaxSize);
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (Fd < 0) throw EFOpenError(CannotOpenFileMessage(Path, errno));
  std::string Content;
  // Nothing owns Fd, so whatever is thrown inside, even a failed allocation, must pass through the
  // catch that closes it.
  try {
    if (::fstat(Fd, &St) != 0) throw EFOpenError(CannotOpenFileMessage(Path, errno));
    CheckReadable(Path, St, MaxSize);
    if (St.st_size > 0) Content.reserve(static_cast<size_t>(St.st_size));
    // Tested before appending, so Content never exceeds MaxSize: with a limit of 100000, a first
    // piece of 65536 fits and a second full one would make 131072 and raises.
    ReadToEnd(Fd, Path, [&](const char* Data, size_t N) {
      // The size reported may be 0 (files under /proc) or the file may grow while read.
      if (static_cast<int64_t>(Content.size() + N) > MaxSize)
        throw EFOpenError(TooLargeMessage(Path, MaxSize));
      Content.append(Data, N);
    });
  } catch (...) {
    ::close(Fd);
    throw;
  }
  ::close(Fd);
  return Content;
}

void ReadFileInChunks(const std::string& Path,
                      const std::function<void(std::string_view Piece)>& Chunk) {
  // A directory can be opened this way, but its first read fails with EISDIR and so still raises
  // EFOpenError.
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) throw EFOpenError(CannotOpenFileMessage(Path, errno));
  try {
    // The view points into ReadToEnd's buffer, which the next read overwrites, so Chunk must copy
    // whatever it keeps.
    ReadToEnd(Fd, Path, [&](const char* Data, size_t N) { Chunk(std::string_view(Data, N)); });
  } catch (...) {
    ::close(Fd);
    throw;
  }
  ::close(Fd);
}

int64_t GetFileSize(const std::string& FileName) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0) throw EFOpenError(CannotOpenFileMessage(FileName, errno));
  return static_cast<int64_t>(st.st_size);
}

bool FileExists(const std::string& Path) {
  struct stat st {};
  // stat follows links: a link to a directory and a dangling link both give false.
  return ::stat(Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool RemoveFile(const std::string& Path) {
  return ::unlink(Path.c_str()) == 0;
}

namespace {

bool OwnRegularFile(const struct stat& St) {
  // 022 is the write bits of group and others: mode 0644 passes, 0664 leaves 020 and is refused.
  return S_ISREG(St.st_mode) && St.st_uid == ::geteuid() && (St.st_mode & 022) == 0;
}

}  // namespace

std::optional<std::string> ReadOwnFile(const std::string& Path, int64_t MaxSize) {
  // O_NOFOLLOW: a link is not ours to follow; O_NONBLOCK: a FIFO put there does not block.
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (Fd < 0) return std::nullopt;
  std::optional<std::string> Content;
  struct stat St {};
  // The checks use the open descriptor, not the path, so they hold for the very file that is read
  // even if the name is replaced meanwhile.
  if (::fstat(Fd, &St) == 0 && OwnRegularFile(St) && St.st_size <= MaxSize) {
    std::string Text(static_cast<size_t>(St.st_size), '\0');
    size_t Done = 0;
    while (Done < Text.size()) {
      const ssize_t N = ::read(Fd, Text.data() + Done, Text.size() - Done);
      if (N < 0 && errno == EINTR) continue;
      if (N <= 0) break;
      Done += static_cast<size_t>(N);
    }
    // If the file shrank or a read failed, Done falls short and the result stays empty rather than
    // partial.
    if (Done == Text.size()) Content = std::move(Text);
  }
  ::close(Fd);
  return Content;
}

bool OwnFileOrNothingAt(const std::string& Path) {
  struct stat St {};
  // lstat looks at a link itself, so even a dangling one counts as something there and is refused.
  // Errors other than ENOENT, such as a folder that may not be searched, also give false.
  if (::lstat(Path.c_str(), &St) != 0) return errno == ENOENT;
  return OwnRegularFile(St);
}

bool MakeOwnDirectories(const std::string& Directory) {
  std::error_code Error;
  const std::filesystem::path Dir(Directory);
  // Error is not examined: if the parent is still missing, the mkdir below fails and gives false.
  if (Dir.has_parent_path() && Dir.parent_path() != Dir)
    std::filesystem::create_directories(Dir.parent_path(), Error);
  // EEXIST may mean a plain file of that name, so the stat below decides.
  if (::mkdir(Directory.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat St {};
  return ::stat(Directory.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

std::string UserCacheDirectory() {
  if (const char* Xdg = std::getenv("XDG_CACHE_HOME"); Xdg != nullptr && Xdg[0] == '/') return Xdg;
  if (const char* Home = std::getenv("HOME"); Home != nullptr && *Home != '\0')
    return std::string(Home) + "/.cache";
  return "";
}

std::string UserSettingsDirectory() {
  if (const char* Xdg = std::getenv("XDG_CONFIG_HOME"); Xdg != nullptr && *Xdg != '\0') return Xdg;
  const char* Home = std::getenv("HOME");
  return std::string(Home != nullptr && *Home != '\0' ? Home : ".") + "/.config";
}

bool HasDirectoryPart(const std::string& Name) {
  return Name.find('/') != std::string::npos;
}

std::string PathInDirectory(const std::string& Directory, const std::string& Name) {
  return Directory + "/" + Name;
}

std::string ProgramFileName() {
  std::error_code ec;
  // With an error code, read_symlink does not throw for an unreadable /proc; the result is then
  // empty.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

std::string ProgramDirectory(const std::string& ProgramFile) {
  return std::filesystem::path(ProgramFile).parent_path().string();
}

}  // namespace trelvik
