// The import-table check of a Windows plug-in, on PE files made here byte by byte: what a
// loader would load from an allowed set of DLLs passes, every other import is named, and a
// file that is not a DLL of this machine, or cut short anywhere, is refused with its reason.
// On Windows also the real plug-ins this build makes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runner/client/PeImports.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace trelvik {
namespace {

// Offsets of the file the builder makes.
constexpr size_t FileHeaderAt = 0x44;
// The PE signature at 0x40 takes 4 bytes and the file header after it 20, so 0x44 + 20 = 0x58.
constexpr size_t OptionalAt = 0x58;
// The headers end at 0x170 in the 64-bit form and at 0x160 in the 32-bit one, so both fit below
// this offset, and the gap stays zero.
constexpr size_t SectionDataAt = 0x200;
// Differs from the file offset on purpose of the format: RVA 0x103C lies at 0x23C in the file, so
// a reader has to map addresses through the section table.
constexpr uint32_t SectionRva = 0x1000;

// A DLL of one section holding its import descriptors, its delay-load descriptors and the
// names, in that order and nothing after the last name: every byte the reader needs is the
// last one of some table.
struct TPeBuilder {
  // Also chooses the layout: 0x014C gives the 32-bit headers and every other value, even an
  // unknown machine, the 64-bit ones.
  uint16_t Machine = 0x8664;
  uint16_t Characteristics = 0x2022;  // DLL, executable image, large addresses
  std::vector<std::string> Imports = {"KERNEL32.dll", "msvcrt.dll"};
  std::vector<std::string> DelayImports;
  bool DelayByAddress = false;  // the old delay-load form (32-bit only): addresses, not RVAs
  // Just the number written into the header. The space for 16 directories and the entries
  // themselves stay the same whatever it says.
  uint32_t DirectoryCount = 16;

  bool Plus() const { return Machine != 0x014C; }
  // The fixed part and 16 directories of 8 bytes: 112 + 128 = 240, or 96 + 128 = 224.
  size_t OptionalSize() const { return Plus() ? 240 : 224; }
  // One section header is 40 bytes, so this is 88 + 240 + 40 = 368 for the 64-bit form. The test
  // that cuts the file short takes it as the size from which the headers are whole.
  size_t SectionTableEnd() const { return OptionalAt + OptionalSize() + 40; }
  // The 32-bit base is low enough that base plus RVA still fits the 32-bit field of the old
  // delay-load form.
  uint64_t ImageBase() const { return Plus() ? 0x180000000ull : 0x10000000ull; }

  // Lays out the section first, because the descriptors hold the RVAs of names whose place depends
  // on the size of both tables, and then the headers that point to it. Fields not set here stay
  // zero.
  std::string Build() const {
    std::string section;
    // Each table has one more entry than it has names, left zero as its end. With two imports and
    // one delay import the delay table starts at 60 and the names at 60 + 64 = 124, RVA 0x107C.
    const size_t importsAt = 0, delayAt = (Imports.size() + 1) * 20;
    section.resize(delayAt + (DelayImports.empty() ? 0 : (DelayImports.size() + 1) * 32));
    std::vector<uint32_t> nameRvas;
    // Imports go before delay imports, and the two loops below take the RVAs with one running
    // index, so the order must be the same there.
    for (const auto* list : {&Imports, &DelayImports})
      for (const std::string& name : *list) {
        nameRvas.push_back(SectionRva + static_cast<uint32_t>(section.size()));
        section += name;
        section += '\0';
      }
    size_t n = 0;
    for (size_t i = 0; i < Imports.size(); ++i) {
      Put32(section, importsAt + i * 20 + 12, nameRvas[n++]);  // Name
      // Points to no real thunks; it is nonzero so that the descriptor cannot be taken for the
      // zero entry that ends the table.
      Put32(section, importsAt + i * 20 + 16, SectionRva);     // FirstThunk
    }
    for (size_t i = 0; i < DelayImports.size(); ++i) {
      const size_t at = delayAt + i * 32;
      const uint32_t name = nameRvas[n++];
      // The lowest attribute bit says that the fields hold RVAs. Without it they hold addresses,
      // so a name at RVA 0x107C is written as 0x1000107C.
      Put32(section, at, DelayByAddress ? 0 : 1);
      Put32(section, at + 4, DelayByAddress ? static_cast<uint32_t>(ImageBase() + name) : name);
    }

    std::string file(SectionDataAt, '\0');
    file[0] = 'M';
    file[1] = 'Z';
    Put32(file, 0x3C, 0x40);
    std::memcpy(&file[0x40], "PE\0\0", 4);
    Put16(file, FileHeaderAt, Machine);
    Put16(file, FileHeaderAt + 2, 1);  // sections
    Put16(file, FileHeaderAt + 16, static_cast<uint16_t>(OptionalSize()));
    Put16(file, FileHeaderAt + 18, Characteristics);
    Put16(file, OptionalAt, Plus() ? 0x20B : 0x10B);
    // The 32-bit header has one more 4-byte field before the image base, and its base is 4 bytes
    // wide instead of 8.
    if (Plus())
      Put64(file, OptionalAt + 24, ImageBase());
    else
      Put32(file, OptionalAt + 28, static_cast<uint32_t>(ImageBase()));
    // Here stands the directory count, with the entries right after it. Imports are entry 1 and
    // delay imports entry 13; their sizes are left zero, so a reader has to find the end of a
    // table by its zero entry.
    const size_t directories = OptionalAt + (Plus() ? 108 : 92);
    Put32(file, directories, DirectoryCount);
    if (!Imports.empty()) Put32(file, directories + 4 + 1 * 8, SectionRva + importsAt);
    if (!DelayImports.empty())
      Put32(file, directories + 4 + 13 * 8, SectionRva + static_cast<uint32_t>(delayAt));
    const size_t header = OptionalAt + OptionalSize();
    std::memcpy(&file[header], ".idata\0\0", 8);
    // Equal to the raw size, so the section ends with the file and there is no padding in which a
    // name without its end could find a zero.
    Put32(file, header + 8, static_cast<uint32_t>(section.size()));  // VirtualSize
    Put32(file, header + 12, SectionRva);
    Put32(file, header + 16, static_cast<uint32_t>(section.size()));  // SizeOfRawData
    Put32(file, header + 20, SectionDataAt);
    return file + section;
  }

  // The value is copied in the byte order of the host, which has to be little-endian as PE files
  // are. At must leave room for the whole value, since nothing checks it.
  static void Put16(std::string& B, size_t At, uint16_t V) { std::memcpy(&B[At], &V, 2); }
  static void Put32(std::string& B, size_t At, uint32_t V) { std::memcpy(&B[At], &V, 4); }
  static void Put64(std::string& B, size_t At, uint64_t V) { std::memcpy(&B[At], &V, 8); }
};

std::string Problem(const std::string& Bytes, TPeMachine Machine = TPeMachine::Amd64) {
  std::vector<std::string> imports;
  return PeImportProblem(Bytes, Machine, imports);
}

TEST(PeImportsTest, ImportsOfSystemDllsPassAndAreListedInOrder) {
  for (const bool byAddress : {false, true}) {
    for (const uint16_t machine : {uint16_t{0x8664}, uint16_t{0x014C}}) {
      // The old form holds 32-bit addresses, so it is skipped for AMD64; three combinations
      // remain.
      if (byAddress && machine != 0x014C) continue;
      TPeBuilder b;
      b.Machine = machine;
      b.DelayByAddress = byAddress;
      b.DelayImports = {"api-ms-win-crt-runtime-l1-1-0.dll", "NTDLL.DLL"};
      std::vector<std::string> imports;
      // The cast relies on the enumerators having the machine numbers of the PE header as their
      // values.
      EXPECT_EQ(PeImportProblem(b.Build(), static_cast<TPeMachine>(machine), imports), "");
      EXPECT_EQ(imports,
                (std::vector<std::string>{"KERNEL32.dll", "msvcrt.dll",
                                          "api-ms-win-crt-runtime-l1-1-0.dll", "NTDLL.DLL"}));
    }
  }
  TPeBuilder none;
  // The import directory then stays zero, which means no table, not a broken one.
  none.Imports.clear();
  EXPECT_EQ(Problem(none.Build()), "");
}

TEST(PeImportsTest, EachRefusalGivesItsReason) {
  using TBuild = void (*)(TPeBuilder&);
  using TPatch = void (*)(std::string&);
  struct TCase {
    const char* Name;
    // Runs before the file is laid out, so sizes and RVAs still agree with the change.
    TBuild Build;  // a change to what is built, or null
    // Runs on the finished bytes and so can break what the builder keeps consistent. The offsets
    // used are those of the default 64-bit file.
    TPatch Patch;  // a change to the bytes built, or null
    TPeMachine Machine;
    const char* Problem;
  };
  // Some values sit at an edge: 0xFFFFFFF0 plus the 24 bytes of signature and file header would
  // wrap to 8 in 32 bits, an optional header of 112 bytes has no room for any directory, and
  // SectionRva - 20 is one descriptor before the section.
  const TCase cases[] = {
      {"a foreign import", [](TPeBuilder& B) { B.Imports.push_back("zlib1.dll"); }, nullptr,
       TPeMachine::Amd64, "depends on zlib1.dll"},
      {"a foreign delay-loaded import",
       [](TPeBuilder& B) {
         // The allowed name comes first, so the check has to go on past it to find the other.
         B.DelayImports = {"ucrtbase.dll", "evil.dll"};
       },
       nullptr, TPeMachine::Amd64, "depends on evil.dll"},
      {"a foreign import in the old delay-load form",
       [](TPeBuilder& B) {
         B.Machine = 0x014C;
         B.DelayImports = {"evil.dll"};
         B.DelayByAddress = true;
       },
       nullptr, TPeMachine::I386, "depends on evil.dll"},
      {"not MZ", nullptr, [](std::string& F) { F[0] = 'Z'; }, TPeMachine::Amd64,
       "is not a PE file"},
      {"no PE signature", nullptr, [](std::string& F) { F[0x41] = 'X'; }, TPeMachine::Amd64,
       "is not a PE file"},
      {"the PE header beyond the file", nullptr,
       [](std::string& F) { TPeBuilder::Put32(F, 0x3C, 0xFFFFFFF0u); }, TPeMachine::Amd64,
       "is not a PE file"},
      {"a program, not a DLL", [](TPeBuilder& B) { B.Characteristics = 0x0022; }, nullptr,
       TPeMachine::Amd64, "is not a DLL"},
      {"i386 for a 64-bit build", [](TPeBuilder& B) { B.Machine = 0x014C; }, nullptr,
       TPeMachine::Amd64, "is a DLL for i386, not for AMD64"},
      {"AMD64 for a 32-bit build", nullptr, nullptr, TPeMachine::I386,
       "is a DLL for AMD64, not for i386"},
      {"ARM64", [](TPeBuilder& B) { B.Machine = 0xAA64; }, nullptr, TPeMachine::Amd64,
       "is a DLL for ARM64, not for AMD64"},
      {"an unknown machine", [](TPeBuilder& B) { B.Machine = 0x1234; }, nullptr, TPeMachine::I386,
       "is a DLL for machine 0x1234, not for i386"},
      {"a 32-bit header on AMD64", nullptr,
       [](std::string& F) { TPeBuilder::Put16(F, OptionalAt, 0x10B); }, TPeMachine::Amd64,
       "has PE headers that cannot be read"},
      {"no sections", nullptr, [](std::string& F) { TPeBuilder::Put16(F, FileHeaderAt + 2, 0); },
       TPeMachine::Amd64, "has PE headers that cannot be read"},
      {"an optional header too small for its directories", nullptr,
       [](std::string& F) { TPeBuilder::Put16(F, FileHeaderAt + 16, 112); }, TPeMachine::Amd64,
       "has PE headers that cannot be read"},
      {"a name outside every section", nullptr,
       [](std::string& F) { TPeBuilder::Put32(F, SectionDataAt + 12, 0x9000); }, TPeMachine::Amd64,
       "gave an import table that cannot be read"},
      {"an import table outside every section", nullptr,
       [](std::string& F) { TPeBuilder::Put32(F, OptionalAt + 108 + 4 + 8, SectionRva - 20); },
       TPeMachine::Amd64, "gave an import table that cannot be read"},
      {"a name without its end", nullptr, [](std::string& F) { F.back() = 'x'; }, TPeMachine::Amd64,
       "gave an import table that cannot be read"},
      {"an empty name", [](TPeBuilder& B) { B.Imports = {""}; }, nullptr, TPeMachine::Amd64,
       "gave an import table that cannot be read"},
      {"a name longer than a path",
       [](TPeBuilder& B) { B.Imports = {std::string(300, 'k') + ".dll"}; }, nullptr,
       TPeMachine::Amd64, "gave an import table that cannot be read"},
      {"more imports than any DLL has", [](TPeBuilder& B) { B.Imports.assign(1025, "msvcrt.dll"); },
       nullptr, TPeMachine::Amd64, "gave an import table that cannot be read"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPeBuilder b;
    if (c.Build != nullptr) c.Build(b);
    std::string file = b.Build();
    if (c.Patch != nullptr) c.Patch(file);
    EXPECT_EQ(Problem(file, c.Machine), c.Problem);
  }
}

TEST(PeImportsTest, AFileCutShortAnywhereIsRefused) {
  TPeBuilder b;
  b.DelayImports = {"ucrtbase.dll"};
  const std::string file = b.Build();
  // The whole file must pass, or the refusals below would not show that the cut caused them.
  ASSERT_EQ(Problem(file), "");
  for (size_t size = 0; size < file.size(); ++size) {
    SCOPED_TRACE(size);
    // The file has 673 bytes: sizes 0 to 67 lack the signature, 68 to 367 part of the headers, and
    // 368 to 672 part of the section, at the last size just the zero that ends the last name.
    const char* expected = size < FileHeaderAt ? "is not a PE file"
                           : size < b.SectionTableEnd()
                               ? "has PE headers that cannot be read"
                               : "gave an import table that cannot be read";
    ASSERT_EQ(Problem(file.substr(0, size)), expected);
  }
}

TEST(PeImportsTest, ADirectoryCountHidesNoImportAndIsBounded) {
  TPeBuilder b;
  b.Imports = {"evil.dll"};
  // Windows' loader reads no directory past the count, but the check does not trust every
  // loader to: an import the header still holds is found.
  b.DirectoryCount = 1;
  // A count of 1 covers entry 0 alone, and the imports are entry 1.
  EXPECT_EQ(Problem(b.Build()), "depends on evil.dll");
  // The header has room for 16 entries, so a count this large must not carry the reader past it.
  b.DirectoryCount = 0xFFFFFFFFu;
  EXPECT_EQ(Problem(b.Build()), "depends on evil.dll");
}

TEST(PeImportsTest, OnlyTheSystemDllsAndTheCRuntimeAreAllowed) {
  for (const char* name :
       {"KERNEL32.dll", "kernel32.DLL", "msvcrt.dll", "ntdll.dll", "ucrtbase.dll",
        "api-ms-win-crt-runtime-l1-1-0.dll", "API-MS-WIN-CORE-SYNCH-L1-2-0.DLL"})
    EXPECT_TRUE(IsSystemDll(name)) << name;
  // Near misses: no extension, text or a space after the name, an API set name with nothing after
  // its prefix or with a path in it, and a prefix that is not allowed. The compiler's own runtime
  // DLLs are refused too.
  for (const char* name :
       {"user32.dll", "kernel32", "kernel32.dll.evil", "msvcrt.dll ", "api-ms-win-crt-.dll",
        "api-ms-win-crt-..\\..\\evil.dll", "api-ms-win-crt-x/evil.dll", "api-ms-win-shell-l1.dll",
        "libgcc_s_seh-1.dll", "libstdc++-6.dll", "zlib1.dll"})
    EXPECT_FALSE(IsSystemDll(name)) << name;
}

TEST(PeImportsTest, AnElfFileIsNotAPeFile) {
  // Two literals, because a hex escape takes every hex digit after it and would swallow the E.
  std::string elf =
      "\x7f"
      "ELF";
  // Long enough that the file is not refused merely for being short.
  elf.resize(4096, '\0');
  EXPECT_EQ(Problem(elf), "is not a PE file");
}

#ifdef _WIN32
std::string ReadBytes(const std::string& Path) {
  // Binary, since text mode on Windows would change line ends and stop at a Ctrl-Z byte. A file
  // that cannot be opened gives an empty string, which the caller checks for.
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The plug-ins this build makes: the example and the test DLLs pass (their imports are the
// system's), the one linked against a DLL of its own is refused for it.
TEST(PeImportsTest, ThisBuildsPluginsAreCheckedByTheirRealImports) {
  struct TDll {
    std::string Path;
    const char* Problem;
  };
  const TDll dlls[] = {
      {TRELVIK_EXAMPLE_KERNELS "/template.dll", ""},
      {TRELVIK_WINDOWS_PLUGINS "/honest.dll", ""},
      {TRELVIK_WINDOWS_PLUGINS "/threads.dll", ""},
      {TRELVIK_WINDOWS_PLUGINS "/trelvik-foreign.dll", ""},
      {TRELVIK_WINDOWS_PLUGINS "/foreign.dll", "depends on trelvik-foreign.dll"},
  };
  for (const TDll& d : dlls) {
    SCOPED_TRACE(d.Path);
    const std::string bytes = ReadBytes(d.Path);
    ASSERT_FALSE(bytes.empty());
    std::vector<std::string> imports;
    EXPECT_EQ(PeImportProblem(bytes, imports), d.Problem);
    // Holds for the refused DLL as well: the imports are listed even when one of them is the
    // reason.
    EXPECT_FALSE(imports.empty());
  }
  // The test program itself: a program, not a DLL.
  char self[MAX_PATH] = {};
  ASSERT_NE(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  // The machine is passed because the default is AMD64, and a 32-bit build would then not match
  // it.
  EXPECT_EQ(Problem(ReadBytes(self), BuildPeMachine()), "is not a DLL");
}
#endif

}  // namespace
}  // namespace trelvik
