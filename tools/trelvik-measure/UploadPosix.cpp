// The upload's files: the token file, checked to be private, and the salt, made private.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Upload.h"
#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "server/Store.h"

namespace trelvik {
namespace {

std::string Trimmed(const std::string& Text) {
  const size_t First = Text.find_first_not_of(" \t\r\n");
  if (First == std::string::npos) return "";
  // For "\tabc\n" First is 1 and the last kept character is at 3, so 3 - 1 + 1 = 3 characters
  // remain.
  return Text.substr(First, Text.find_last_not_of(" \t\r\n") - First + 1);
}

}  // namespace

std::string ReadPrivateFile(const std::string& Path, const std::string& Option) {
  // O_NOFOLLOW makes the open fail when the last part of Path is a symbolic link.
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (Fd < 0) throw EFOpenError(CannotOpenFileMessage(Path, errno));
  struct stat St {};
  // fstat asks about the descriptor already open, so the checks below concern the very file that
  // is read, even if Path is replaced meanwhile.
  const bool Stated = ::fstat(Fd, &St) == 0;
  std::string Text;
  char Buffer[512];
  for (ssize_t N; Stated && (N = ::read(Fd, Buffer, sizeof Buffer)) > 0 && Text.size() < 4096;)
    Text.append(Buffer, static_cast<size_t>(N));
  ::close(Fd);
  // The text has been read by now, but it is returned only when the type, owner and mode checks
  // all pass.
  if (!Stated || !S_ISREG(St.st_mode))
    throw Exception(Option + "=" + Path + " is not a regular file");
  if (St.st_uid != ::getuid()) throw Exception(Option + "=" + Path + " belongs to another user");
  // 077 covers every group and other bit: 0600 and 0400 pass, 0640 leaves 040 and is refused.
  if ((St.st_mode & 077) != 0)
    throw Exception(Option + "=" + Path + " may be read or written by others: chmod 600 " + Path);
  return Trimmed(Text);
}

std::string ReadPrivateTokenFile(const std::string& Path) {
  const std::string Token = ReadPrivateFile(Path, "--token-file");
  if (Token.empty()) throw Exception("--token-file=" + Path + " holds no token");
  return Token;
}

std::vector<std::string> ResolveHost(const std::string& Host) {
  addrinfo Hints{};
  Hints.ai_family = AF_UNSPEC;
  // One socket type keeps getaddrinfo from listing each address once per type.
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* Found = nullptr;
  if (const int Rc = ::getaddrinfo(Host.c_str(), nullptr, &Hints, &Found); Rc != 0)
    throw Exception("cannot resolve " + Host + ": " + ::gai_strerror(Rc));
  std::vector<std::string> Addresses;
  for (const addrinfo* A = Found; A; A = A->ai_next) {
    char Text[INET6_ADDRSTRLEN] = {};
    const void* Bytes = nullptr;
    if (A->ai_family == AF_INET)
      Bytes = &reinterpret_cast<const sockaddr_in*>(A->ai_addr)->sin_addr;
    else if (A->ai_family == AF_INET6)
      Bytes = &reinterpret_cast<const sockaddr_in6*>(A->ai_addr)->sin6_addr;
    if (Bytes && ::inet_ntop(A->ai_family, Bytes, Text, sizeof Text)) Addresses.push_back(Text);
  }
  ::freeaddrinfo(Found);
  if (Addresses.empty()) throw Exception("cannot resolve " + Host + ": no address");
  return Addresses;
}

std::string UploadSalt() {
  const char* Config = std::getenv("XDG_CONFIG_HOME");
  const char* Home = std::getenv("HOME");
  std::string Dir = Config && *Config ? Config : std::string(Home ? Home : "") + "/.config";
  if (Dir.empty() || Dir[0] != '/') throw Exception("no folder for the upload salt (set HOME)");
  Dir += "/trelvik";
  std::error_code Ignored;  // a folder that cannot be made shows in the open below
  std::filesystem::create_directories(Dir, Ignored);
  ::chmod(Dir.c_str(), 0700);
  const std::string Path = Dir + "/upload-salt";
  // O_EXCL lets just one run create the salt; if the file exists the open fails and the read at
  // the end picks up the old value, which keeps the hashes stable. Other failures to open fall
  // through to that read too, where a missing file raises the error.
  const int New = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (New >= 0) {
    const std::string Salt = NewToken();
    const bool Written =
        ::write(New, Salt.data(), Salt.size()) == static_cast<ssize_t>(Salt.size());
    ::close(New);
    if (!Written) throw EInOutError("Cannot write file \"" + Path + "\"");
  }
  // A new salt is read back as well, so both cases pass the same checks of owner and mode.
  return ReadPrivateTokenFile(Path);
}

}  // namespace trelvik
