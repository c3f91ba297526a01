#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runner/client/PluginImage.h"
#include "runner/protocol/RunnerProtocol.h"

#include "base/Sha256.h"

namespace trelvik {
namespace {

// What every runner has loaded before it opens a plug-in: a plug-in may name these only.
constexpr auto& kPresent = runner::RuntimeLibraries;

template <class T>
bool ReadAt(const std::string& Bytes, uint64_t Offset, T& Out) {
  if (Offset > Bytes.size() || Bytes.size() - Offset < sizeof(T)) return false;
  std::memcpy(&Out, Bytes.data() + Offset, sizeof(T));
  return true;
}

std::string ReadFile(const std::string& File, std::string& Bytes) {
  const int fd = open(File.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int err = errno;
      close(fd);
      return std::string("cannot be read: ") + std::strerror(err);
    }
    if (got == 0) break;
    Bytes.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return {};
}

}  // namespace

void AddPluginArguments(const TPluginImage& Image, const std::string& File,
                        std::vector<std::string>& Args, TNativeHandle& Handle) {
  Args.push_back("--plugin");
  // Loaded from its descriptor, the file is named only: the folder it lies in stays unsaid.
  Args.push_back(Image.Fd >= 0 ? File.substr(File.rfind('/') + 1) : File);
  if (Image.Fd >= 0) Args.push_back("--plugin-fd");
  Handle = Image.Fd;
}

std::string PluginDependencyProblem(const std::string& Bytes, std::vector<std::string>& Needed) {
  Elf64_Ehdr eh{};
  // Not an ELF object of this machine: the loader says why, in the runner.
  if (!ReadAt(Bytes, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_phentsize != sizeof(Elf64_Phdr))
    return {};
  std::vector<Elf64_Phdr> loads;
  Elf64_Phdr dynamic{};
  bool hasDynamic = false;
  for (uint16_t i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph{};
    if (!ReadAt(Bytes, eh.e_phoff + uint64_t{i} * sizeof ph, ph)) return {};
    if (ph.p_type == PT_LOAD) loads.push_back(ph);
    if (ph.p_type == PT_DYNAMIC) {
      dynamic = ph;
      hasDynamic = true;
    }
  }
  if (!hasDynamic) return {};
  // The string table is named by its address; the segment that holds it gives its offset.
  auto offsetOf = [&](uint64_t Address, uint64_t& Offset) {
    for (const Elf64_Phdr& ph : loads)
      if (Address >= ph.p_vaddr && Address - ph.p_vaddr < ph.p_filesz) {
        Offset = ph.p_offset + (Address - ph.p_vaddr);
        return true;
      }
    return false;
  };
  std::vector<uint64_t> names;
  uint64_t strtab = 0;
  for (uint64_t at = dynamic.p_offset; at < dynamic.p_offset + dynamic.p_filesz;
       at += sizeof(Elf64_Dyn)) {
    Elf64_Dyn d{};
    if (!ReadAt(Bytes, at, d) || d.d_tag == DT_NULL) break;
    if (d.d_tag == DT_NEEDED) names.push_back(d.d_un.d_val);
    if (d.d_tag == DT_STRTAB) strtab = d.d_un.d_ptr;
  }
  uint64_t base = 0;
  if (!names.empty() && !offsetOf(strtab, base)) return "gave a listing that cannot be read";
  for (uint64_t n : names) {
    const uint64_t at = base + n;
    if (at >= Bytes.size()) return "gave a listing that cannot be read";
    const size_t end = Bytes.find('\0', at);
    if (end == std::string::npos) return "gave a listing that cannot be read";
    std::string name = Bytes.substr(at, std::min<size_t>(end - at, 200));
    for (char& c : name)
      if (c < 0x20 || c >= 0x7F) c = '?';
    Needed.push_back(name);
  }
  for (const std::string& name : Needed)
    if (std::find(std::begin(kPresent), std::end(kPresent), name) == std::end(kPresent))
      return "depends on " + name;
  return {};
}

void ReadPluginImage(const std::string& File, TPluginImage& Image) {
  TPluginImage* image = &Image;
  std::string bytes;
  image->Problem = ReadFile(File, bytes);
  // The results name a plug-in by the hash of what ran, not of what lies on disk later.
  if (image->Problem.empty()) image->Sha256 = Sha256Hex(bytes);
  if (image->Problem.empty()) image->Problem = PluginDependencyProblem(bytes, image->Needed);
  if (image->Problem.empty()) {
    const int fd = memfd_create("trelvik-plugin", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    bool ok = fd >= 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
    // From here on nobody, the program included, can change what the runners load.
    ok =
        ok && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
    if (ok) {
      image->Fd = fd;
    } else {
      image->Problem = std::string("cannot be listed: ") + std::strerror(errno);
      if (fd >= 0) close(fd);
    }
  }
}

}  // namespace trelvik
