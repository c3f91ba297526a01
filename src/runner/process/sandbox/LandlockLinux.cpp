#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runner/process/sandbox/Landlock.h"

namespace trelvik::runner {
namespace {

// The rights of each Landlock version (the system header may be older than the kernel).
constexpr uint64_t kFsAbi1 = (1ULL << 13) - 1;           // execute ... make_sym
constexpr uint64_t kFsRefer = 1ULL << 13;                // version 2
constexpr uint64_t kFsTruncate = 1ULL << 14;             // version 3
constexpr uint64_t kFsIoctlDev = 1ULL << 15;             // version 5
constexpr uint64_t kNetTcp = (1ULL << 0) | (1ULL << 1);  // bind, connect: version 4
constexpr uint64_t kScoped = (1ULL << 0) | (1ULL << 1);  // abstract sockets, signals: version 6
constexpr uint64_t kReadFile = 1ULL << 2;
constexpr uint64_t kReadDir = 1ULL << 3;

// The ruleset attribute as the newest version knows it; older kernels get its prefix.
struct TRulesetAttr {
  uint64_t HandledFs = 0;
  uint64_t HandledNet = 0;
  uint64_t Scoped = 0;
};

// Where the C library, the maths library, libstdc++ and libgcc_s lie, and the loader's cache.
constexpr const char* kLibraryFolders[] = {"/lib", "/lib64", "/usr/lib", "/usr/lib64"};
constexpr const char* kLoaderCache = "/etc/ld.so.cache";

bool AddRule(int Ruleset, const char* Path, uint64_t Access, std::string& Error) {
  const int fd = open(Path, O_PATH | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;  // a folder this system does not have
    Error = std::string("cannot open ") + Path + ": " + std::strerror(errno);
    return false;
  }
  landlock_path_beneath_attr rule{};
  rule.allowed_access = Access;
  rule.parent_fd = fd;
  const long rc = syscall(SYS_landlock_add_rule, Ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
  const int err = errno;
  close(fd);
  if (rc != 0) {
    Error = std::string("landlock_add_rule ") + Path + ": " + std::strerror(err);
    return false;
  }
  return true;
}

}  // namespace

bool ApplyLandlock(const std::vector<std::string>& Files, int& Abi, std::string& Error) {
  const long version =
      syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  Abi = version > 0 ? static_cast<int>(version) : 0;
  if (Abi < 1) {
    Error = std::string("no Landlock: ") + std::strerror(errno);
    return false;
  }
  TRulesetAttr attr;
  size_t size = sizeof attr.HandledFs;
  attr.HandledFs = kFsAbi1;
  if (Abi >= 2) attr.HandledFs |= kFsRefer;
  if (Abi >= 3) attr.HandledFs |= kFsTruncate;
  if (Abi >= 4) {
    attr.HandledNet = kNetTcp;
    size = offsetof(TRulesetAttr, Scoped);
  }
  if (Abi >= 5) attr.HandledFs |= kFsIoctlDev;
  if (Abi >= 6) {
    attr.Scoped = kScoped;
    size = sizeof attr;
  }
  const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
  if (ruleset < 0) {
    Error = std::string("landlock_create_ruleset: ") + std::strerror(errno);
    return false;
  }
  bool ok = true;
  for (const char* folder : kLibraryFolders)
    ok = ok && AddRule(ruleset, folder, kReadFile | kReadDir, Error);
  ok = ok && AddRule(ruleset, kLoaderCache, kReadFile, Error);
  for (const std::string& file : Files) ok = ok && AddRule(ruleset, file.c_str(), kReadFile, Error);
  if (ok && syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) {
    Error = std::string("landlock_restrict_self: ") + std::strerror(errno);
    ok = false;
  }
  close(ruleset);
  return ok;
}

}  // namespace trelvik::runner
