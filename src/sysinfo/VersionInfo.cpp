// The program's version record: an ELF note that cmake/Version.cmake puts into executables,
// read back from the file on disk.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "sysinfo/MachineDescription.h"
#include "sysinfo/SysInfoPlatform.h"
#include "sysinfo/SystemInfoDetail.h"

namespace trelvik {
namespace {

constexpr uint32_t SHT_NOTE_TYPE = 7;
constexpr uint32_t PT_NOTE_TYPE = 4;
constexpr char kNoteName[] = "Trelvik";  // with its zero byte: namesz 8
// Bounds against damaged files: no note area or note of ours is anywhere near these sizes.
constexpr uint64_t kMaxNoteArea = uint64_t{1} << 24;
constexpr uint32_t kMaxVersionInfo = 4096;
constexpr uint64_t kMaxFileOffset = uint64_t{1} << 48;  // keeps every sum below free of overflow

// Little- or big-endian fields of the file.
struct TElfReader {
  // Held by reference, so a reader must not outlive the callable it was built from.
  const TReadAt& ReadAt;
  bool BigEndian = false;
  bool Is64 = false;

  // Puts the number together byte by byte, so the result does not depend on the byte order of the
  // machine running this. The bytes 01 02 read with Size 2 give 0x0102 when BigEndian is set and
  // 0x0201 otherwise. Value stays untouched when the read fails or Size exceeds 8.
  bool Read(uint64_t Offset, size_t Size, uint64_t& Value) const {
    uint8_t bytes[8] = {};
    if (Size > sizeof bytes || !ReadAt(Offset, bytes, Size)) return false;
    Value = 0;
    for (size_t i = 0; i < Size; ++i) {
      const size_t shift = BigEndian ? (Size - 1 - i) : i;
      Value |= uint64_t{bytes[i]} << (8 * shift);
    }
    return true;
  }
  bool Word(uint64_t Offset, uint64_t& Value) const { return Read(Offset, 4, Value); }
  bool Addr(uint64_t Offset, uint64_t& Value) const { return Read(Offset, Is64 ? 8 : 4, Value); }
};

// Rounds up to a multiple of Alignment, which must not be zero: with 4, 21 becomes 24 and 24 stays
// 24.
uint64_t AlignUp(uint64_t Value, uint64_t Alignment) {
  return (Value + Alignment - 1) / Alignment * Alignment;
}

// Looks for our note in one note area; DescOffset and the result give its descriptor.
bool FindNoteIn(const TElfReader& Elf, uint64_t Offset, uint64_t Size, uint64_t Alignment,
                uint32_t& DescSize, uint64_t& DescOffset) {
  if (Size > kMaxNoteArea || Offset > kMaxFileOffset) return false;
  // Only an alignment of 8 is taken from the header; 0, 1 and other values count as 4, which also
  // keeps AlignUp from dividing by zero.
  const uint64_t align = Alignment == 8 ? 8 : 4;
  uint64_t pos = Offset;
  const uint64_t end = Offset + Size;
  // A note starts with three 4-byte words (name size, descriptor size, type), so fewer than 12
  // bytes left cannot hold another one.
  while (pos + 12 <= end) {
    uint64_t nameSize = 0, descSize = 0, type = 0;
    if (!Elf.Word(pos, nameSize) || !Elf.Word(pos + 4, descSize) || !Elf.Word(pos + 8, type))
      return false;
    // Name and descriptor each start at the next multiple of the note area's alignment.
    const uint64_t nameAt = pos + 12;
    const uint64_t descAt = AlignUp(nameAt + nameSize, align);
    // With pos 0x100, a name of 8 bytes, a descriptor of 20 and alignment 4, the name lies at
    // 0x10C, the descriptor at 0x114 and the next note at 0x128. With alignment 8 the last two
    // move to 0x118 and 0x130.
    const uint64_t next = AlignUp(descAt + descSize, align);
    // A note that runs past its area ends the search of this area only; the caller goes on with
    // the next one.
    if (next > end || next <= pos) return false;
    if (nameSize == sizeof kNoteName && type == TrelvikVersionNoteType) {
      char name[sizeof kNoteName];
      if (Elf.ReadAt(nameAt, name, sizeof name) && std::memcmp(name, kNoteName, sizeof name) == 0) {
        DescSize = static_cast<uint32_t>(descSize);
        DescOffset = descAt;
        return true;
      }
    }
    pos = next;
  }
  return false;
}

}  // namespace

// Returns the descriptor's size, or 0 when the file is no ELF file, a header cannot be read or the
// note is not found. DescOffset is set only together with a found note, while BigEndian is set as
// soon as the identification bytes are accepted.
uint32_t VersionInfoSize(const TReadAt& ReadAt, uint64_t& DescOffset, bool& BigEndian) {
  uint8_t ident[16] = {};
  if (!ReadAt(0, ident, sizeof ident) || std::memcmp(ident,
                                                     "\x7F"
                                                     "ELF",
                                                     4) != 0)
    return 0;
  // Byte 4 is the class (1 for 32-bit, 2 for 64-bit) and byte 5 the byte order (1 for
  // little-endian, 2 for big-endian). Every later offset and field width depends on these two.
  if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2)) return 0;
  TElfReader elf{ReadAt, ident[5] == 2, ident[4] == 2};
  BigEndian = elf.BigEndian;

  // ELF32 and ELF64 header fields: program and section header table offsets, entry sizes
  // and counts.
  const uint64_t phoffAt = elf.Is64 ? 32 : 28, shoffAt = elf.Is64 ? 40 : 32;
  // The two entry sizes and counts are four adjacent 2-byte fields in both classes, so one start
  // offset serves them all.
  const uint64_t phentAt = elf.Is64 ? 54 : 42;
  uint64_t phoff = 0, shoff = 0, phentsize = 0, phnum = 0, shentsize = 0, shnum = 0;
  if (!elf.Addr(phoffAt, phoff) || !elf.Addr(shoffAt, shoff) || !elf.Read(phentAt, 2, phentsize) ||
      !elf.Read(phentAt + 2, 2, phnum) || !elf.Read(phentAt + 4, 2, shentsize) ||
      !elf.Read(phentAt + 6, 2, shnum))
    return 0;

  uint32_t descSize = 0;
  for (uint64_t i = 0; shoff != 0 && i < shnum; ++i) {
    const uint64_t sh = shoff + i * shentsize;
    uint64_t type = 0, offset = 0, size = 0, align = 0;
    // The type is the second word of a section header but the first of a program header, hence the
    // different offset in the loop below. A failed read here gives up on the whole file.
    if (!elf.Word(sh + 4, type)) return 0;
    if (type != SHT_NOTE_TYPE) continue;
    if (!elf.Addr(sh + (elf.Is64 ? 24 : 16), offset) ||
        !elf.Addr(sh + (elf.Is64 ? 32 : 20), size) || !elf.Addr(sh + (elf.Is64 ? 48 : 32), align))
      return 0;
    if (FindNoteIn(elf, offset, size, align, descSize, DescOffset)) return descSize;
  }
  // A file stripped of its section headers still has its note segments.
  for (uint64_t i = 0; shnum == 0 && phoff != 0 && i < phnum; ++i) {
    const uint64_t ph = phoff + i * phentsize;
    uint64_t type = 0, offset = 0, size = 0, align = 0;
    if (!elf.Word(ph, type)) return 0;
    if (type != PT_NOTE_TYPE) continue;
    if (!elf.Addr(ph + (elf.Is64 ? 8 : 4), offset) || !elf.Addr(ph + (elf.Is64 ? 32 : 16), size) ||
        !elf.Addr(ph + (elf.Is64 ? 48 : 28), align))
      return 0;
    if (FindNoteIn(elf, offset, size, align, descSize, DescOffset)) return descSize;
  }
  return 0;
}

std::string ModuleVersionFromFile(const TReadAt& ReadAt, TVersion& Ver, bool Product) {
  Ver = TVersion{};
  uint64_t descOffset = 0;
  bool bigEndian = false;
  const uint32_t size = VersionInfoSize(ReadAt, descOffset, bigEndian);
  // The size comes from the file, so it is bounded before the buffer is allocated.
  if (size == 0 || size > kMaxVersionInfo) return std::string(SNoVersionInfo);
  std::vector<uint8_t> buffer(size, 0);
  if (!ReadAt(descOffset, buffer.data(), buffer.size())) return std::string(SNoVersionInfo);

  // The root block: a fixed-file-information block, five words in the file's byte order,
  // starting with its signature.
  if (buffer.size() < 20) return "";
  // Index counts words, not bytes; the size check above makes 0 to 4 valid.
  auto word = [&buffer, bigEndian](size_t Index) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
      const size_t shift = bigEndian ? 3 - i : i;
      value |= uint32_t{buffer[4 * Index + i]} << (8 * shift);
    }
    return value;
  };
  const TFixedFileInfo info{word(0), word(1), word(2), word(3), word(4)};
  if (info.Signature != FixedFileInfoSignature) return "";

  const uint32_t ms = Product ? info.ProductVersionMS : info.FileVersionMS;
  const uint32_t ls = Product ? info.ProductVersionLS : info.FileVersionLS;
  Ver.Major = static_cast<int32_t>(ms >> 16);
  Ver.Minor = static_cast<int32_t>(ms & 0xFFFF);
  Ver.Release = static_cast<int32_t>(ls >> 16);
  Ver.Build = static_cast<int32_t>(ls & 0xFFFF);
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", Ver.Major, Ver.Minor, Ver.Release, Ver.Build);
  return text;
}

std::string GetFormattedVersion() {
  TVersion ver;
  // The returned text is ignored: on failure ver holds zeros, which print as "0.0.0".
  GetModuleVersionHVT(SysInfoPlatform().ProgramFileName(), ver, false);
  char text[48];
  std::snprintf(text, sizeof text, "%d.%d.%d", ver.Major, ver.Minor, ver.Release);
  return text;
}

std::string VersionLine(const std::string& ProgramName) {
  TVersion ver;
  const std::string full = GetModuleVersionHVT(SysInfoPlatform().ProgramFileName(), ver, false);
  return ProgramName + " " + GetFormattedVersion() + " (" + full + ")";
}

}  // namespace trelvik
