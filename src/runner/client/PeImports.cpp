#include "runner/client/PeImports.h"

#include <algorithm>
#include <cstring>

namespace trelvik {
namespace {

// Offsets and values of the PE format (the Microsoft PE/COFF specification's names).
constexpr uint32_t DosLfanewOffset = 0x3C;
constexpr uint32_t FileHeaderSize = 20;
constexpr uint16_t FileExecutableImage = 0x0002;
constexpr uint16_t FileDll = 0x2000;
constexpr uint16_t OptionalMagicPe32 = 0x10B;
constexpr uint16_t OptionalMagicPe32Plus = 0x20B;
constexpr uint32_t SectionHeaderSize = 40;
constexpr uint16_t MaxSections = 96;  // the Windows loader's limit
constexpr uint32_t DirectoryImport = 1;
constexpr uint32_t DirectoryDelayImport = 13;
constexpr uint32_t ImportDescriptorSize = 20;
constexpr uint32_t DelayDescriptorSize = 32;
constexpr uint32_t DelayAttributeRva = 1;  // clear: the descriptor holds addresses, not RVAs
// A DLL's name longer than a path can be is no name the loader would find.
constexpr size_t MaxDllName = 260;
// Far more than any DLL imports: a bound on the work a hostile table can ask for.
constexpr size_t MaxImports = 1024;
constexpr const char* Unreadable = "gave an import table that cannot be read";
constexpr const char* BadHeaders = "has PE headers that cannot be read";

template <class T>
bool ReadAt(const std::string& Bytes, uint64_t Offset, T& Out) {
  if (Offset > Bytes.size() || Bytes.size() - Offset < sizeof(T)) return false;
  std::memcpy(&Out, Bytes.data() + Offset, sizeof(T));
  return true;
}

const char* MachineName(uint16_t Machine) {
  switch (Machine) {
    case 0x014C:
      return "i386";
    case 0x8664:
      return "AMD64";
    case 0xAA64:
      return "ARM64";
    case 0x01C4:
      return "ARM";
    case 0x0200:
      return "IA64";
    default:
      return nullptr;
  }
}

std::string MachineText(uint16_t Machine) {
  if (const char* name = MachineName(Machine)) return name;
  static const char hex[] = "0123456789abcdef";
  std::string text = "machine 0x";
  for (int shift = 12; shift >= 0; shift -= 4) text += hex[(Machine >> shift) & 0xF];
  return text;
}

struct TSection {
  uint32_t VirtualAddress = 0;
  uint32_t RawSize = 0;
  uint32_t RawOffset = 0;
};

class TImage {
 public:
  explicit TImage(const std::string& Bytes) : FBytes(Bytes) {}

  // The file offset of Rva with at least one byte of the file behind it; false when no section
  // holds it in the file (bytes the loader would zero-fill are no table anyone wrote).
  bool OffsetOf(uint64_t Rva, uint64_t& Offset) const {
    for (const TSection& s : FSections) {
      if (Rva < s.VirtualAddress || Rva - s.VirtualAddress >= s.RawSize) continue;
      Offset = uint64_t{s.RawOffset} + (Rva - s.VirtualAddress);
      return Offset < FBytes.size();
    }
    return false;
  }

  // The NUL-terminated name at Rva, printable characters only; false when it cannot be read.
  bool NameAt(uint64_t Rva, std::string& Name) const {
    uint64_t at = 0;
    if (!OffsetOf(Rva, at)) return false;
    const char* start = FBytes.data() + at;
    const size_t room = std::min<size_t>(FBytes.size() - static_cast<size_t>(at), MaxDllName + 1);
    const auto* end = static_cast<const char*>(std::memchr(start, '\0', room));
    if (end == nullptr || end == start) return false;
    Name.assign(start, end);
    for (char& c : Name)
      if (c < 0x20 || c >= 0x7F) c = '?';
    return true;
  }

  const std::string& FBytes;
  std::vector<TSection> FSections;
};

// Reads descriptors of Size bytes from Rva until one whose name field (at NameField) is zero,
// adding each name; Convert turns a name field into an RVA (false: unreadable).
template <class TConvert>
bool ReadDescriptors(const TImage& Image, uint64_t Rva, uint32_t Size, uint32_t NameField,
                     TConvert Convert, std::vector<std::string>& Imports) {
  // The loader reads up to the terminating descriptor, whatever size the directory claims.
  for (uint64_t at = Rva;; at += Size) {
    uint64_t offset = 0;
    if (!Image.OffsetOf(at, offset) || offset + Size > Image.FBytes.size()) return false;
    // A descriptor may not run past its section either.
    uint64_t last = 0;
    if (!Image.OffsetOf(at + Size - 1, last) || last != offset + Size - 1) return false;
    uint32_t nameField = 0;
    ReadAt(Image.FBytes, offset + NameField, nameField);
    if (nameField == 0) return true;
    if (Imports.size() >= MaxImports) return false;
    uint64_t nameRva = 0;
    std::string name;
    if (!Convert(Image.FBytes, offset, nameField, nameRva) || !Image.NameAt(nameRva, name))
      return false;
    Imports.push_back(name);
  }
}

bool StartsWithNoCase(const std::string& Text, const char* Prefix) {
  const size_t n = std::strlen(Prefix);
  if (Text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    const char c =
        Text[i] >= 'A' && Text[i] <= 'Z' ? static_cast<char>(Text[i] - 'A' + 'a') : Text[i];
    if (c != Prefix[i]) return false;
  }
  return true;
}

bool EqualsNoCase(const std::string& Text, const char* Other) {
  return Text.size() == std::strlen(Other) && StartsWithNoCase(Text, Other);
}

}  // namespace

TPeMachine BuildPeMachine() {
  return sizeof(void*) == 8 ? TPeMachine::Amd64 : TPeMachine::I386;
}

bool IsSystemDll(const std::string& Name) {
  for (const char* dll : {"kernel32.dll", "msvcrt.dll", "ntdll.dll", "ucrtbase.dll"})
    if (EqualsNoCase(Name, dll)) return true;
  // The API sets: a family's prefix, then letters, digits and dashes only, then ".dll".
  for (const char* family : {"api-ms-win-crt-", "api-ms-win-core-"}) {
    const size_t n = std::strlen(family);
    if (!StartsWithNoCase(Name, family) || Name.size() <= n + 4) continue;
    const std::string rest = Name.substr(n, Name.size() - n - 4);
    const bool plain = std::all_of(rest.begin(), rest.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (plain && EqualsNoCase(Name.substr(Name.size() - 4), ".dll")) return true;
  }
  return false;
}

std::string PeImportProblem(const std::string& Bytes, TPeMachine Machine,
                            std::vector<std::string>& Imports) {
  uint32_t lfanew = 0;
  uint32_t signature = 0;
  if (Bytes.size() < 2 || Bytes[0] != 'M' || Bytes[1] != 'Z' ||
      !ReadAt(Bytes, DosLfanewOffset, lfanew) || !ReadAt(Bytes, lfanew, signature) ||
      signature != 0x00004550u)  // "PE\0\0"
    return "is not a PE file";
  const uint64_t fileHeader = uint64_t{lfanew} + 4;
  uint16_t machine = 0, sections = 0, optionalSize = 0, characteristics = 0;
  if (!ReadAt(Bytes, fileHeader, machine) || !ReadAt(Bytes, fileHeader + 2, sections) ||
      !ReadAt(Bytes, fileHeader + 16, optionalSize) ||
      !ReadAt(Bytes, fileHeader + 18, characteristics))
    return BadHeaders;
  if ((characteristics & FileDll) == 0 || (characteristics & FileExecutableImage) == 0)
    return "is not a DLL";
  if (machine != static_cast<uint16_t>(Machine))
    return "is a DLL for " + MachineText(machine) + ", not for " +
           MachineText(static_cast<uint16_t>(Machine));

  // The optional header: its form follows the machine; the data directories come after it.
  const uint64_t optional = fileHeader + FileHeaderSize;
  uint16_t magic = 0;
  if (!ReadAt(Bytes, optional, magic)) return BadHeaders;
  const bool plus = magic == OptionalMagicPe32Plus;
  if (magic != (Machine == TPeMachine::Amd64 ? OptionalMagicPe32Plus : OptionalMagicPe32))
    return BadHeaders;
  const uint32_t countField = plus ? 108 : 92;
  uint32_t directoryCount = 0;
  uint64_t imageBase = 0;
  if (optionalSize < countField + 4 || !ReadAt(Bytes, optional + countField, directoryCount))
    return BadHeaders;
  if (plus) {
    if (!ReadAt(Bytes, optional + 24, imageBase)) return BadHeaders;
  } else {
    uint32_t base32 = 0;
    if (!ReadAt(Bytes, optional + 28, base32)) return BadHeaders;
    imageBase = base32;
  }
  directoryCount = std::min<uint32_t>(directoryCount, 16);
  if (uint64_t{countField} + 4 + uint64_t{directoryCount} * 8 > optionalSize) return BadHeaders;
  // A directory's RVA; its size is not read, as the loader reads a table up to its terminator.
  // Read wherever the optional header holds it, even past the count that Windows' loader
  // honours: no loader may find an import this check did not.
  auto directory = [&](uint32_t Index, uint32_t& Rva) {
    Rva = 0;
    const uint64_t at = uint64_t{countField} + 4 + uint64_t{Index} * 8;
    if (at + 8 > optionalSize) return true;
    return ReadAt(Bytes, optional + at, Rva);
  };

  TImage image(Bytes);
  if (sections == 0 || sections > MaxSections) return BadHeaders;
  const uint64_t table = optional + optionalSize;
  for (uint16_t i = 0; i < sections; ++i) {
    const uint64_t at = table + uint64_t{i} * SectionHeaderSize;
    TSection s;
    uint32_t virtualSize = 0;
    if (at + SectionHeaderSize > Bytes.size() || !ReadAt(Bytes, at + 8, virtualSize) ||
        !ReadAt(Bytes, at + 12, s.VirtualAddress) || !ReadAt(Bytes, at + 16, s.RawSize) ||
        !ReadAt(Bytes, at + 20, s.RawOffset))
      return BadHeaders;
    // Only what the file holds and the section maps: the rest of a section is zeros.
    if (virtualSize != 0) s.RawSize = std::min(s.RawSize, virtualSize);
    image.FSections.push_back(s);
  }

  uint32_t importRva = 0, delayRva = 0;
  if (!directory(DirectoryImport, importRva) || !directory(DirectoryDelayImport, delayRva))
    return BadHeaders;
  auto plainRva = [](const std::string&, uint64_t, uint32_t Name, uint64_t& Rva) {
    Rva = Name;
    return true;
  };
  if (importRva != 0 &&
      !ReadDescriptors(image, importRva, ImportDescriptorSize, 12, plainRva, Imports))
    return Unreadable;
  // A delay-load descriptor names its DLL by RVA, or, in the old form, by address.
  auto delayRvaOf = [imageBase](const std::string& B, uint64_t Offset, uint32_t Name,
                                uint64_t& Rva) {
    uint32_t attributes = 0;
    if (!ReadAt(B, Offset, attributes)) return false;
    if ((attributes & DelayAttributeRva) != 0) {
      Rva = Name;
      return true;
    }
    if (Name < imageBase) return false;
    Rva = Name - imageBase;
    return true;
  };
  if (delayRva != 0 &&
      !ReadDescriptors(image, delayRva, DelayDescriptorSize, 4, delayRvaOf, Imports))
    return Unreadable;
  for (const std::string& name : Imports)
    if (!IsSystemDll(name)) return "depends on " + name;
  return {};
}

std::string PeImportProblem(const std::string& Bytes, std::vector<std::string>& Imports) {
  return PeImportProblem(Bytes, BuildPeMachine(), Imports);
}

}  // namespace trelvik
