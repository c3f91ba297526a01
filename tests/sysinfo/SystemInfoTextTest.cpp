// The operating-system line, compiler switches, instruction-set line and the version record.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "base/Exceptions.h"
#include "sysinfo/CpuIdentification.h"
#include "sysinfo/MachineDescription.h"
#include "sysinfo/RecordedSysInfoPlatform.h"
#include "sysinfo/SystemInfoDetail.h"

namespace trelvik {
namespace {

// The table fixes the line piece by piece: name, platform tag with the numbers, then the
// service-pack text. A version without a known name leaves the name empty but keeps the blank
// after it, so NT 6.1 starts with a space. The text ends at an embedded zero byte ("SP2\0junk"
// gives "SP2") and is cut to 128 characters, as the 200 x's show. The build prints as a signed
// 32-bit number, so 0x80000000 becomes -2147483648.
TEST(SystemInfoWindows, VersionRecordLines) {
  struct Case {
    TOSVersionInfo Info;
    std::string Line;
  };
  const Case cases[] = {
      {{5, 1, 2600, VER_PLATFORM_WIN32_NT, "Service Pack 2", ""},
       "Windows XP (NT.5.1.2600) Service Pack 2"},
      {{3, 51, 1057, VER_PLATFORM_WIN32_NT, "Service Pack 5", ""},
       "Windows NT 3.51 (NT.3.51.1057) Service Pack 5"},
      {{6, 0, 6000, VER_PLATFORM_WIN32_NT, "", ""}, "Windows Vista (NT.6.0.6000) "},
      {{6, 1, 7601, VER_PLATFORM_WIN32_NT, "Service Pack 1", ""}, " (NT.6.1.7601) Service Pack 1"},
      {{5, 2, 3790, VER_PLATFORM_WIN32_NT, std::string("SP2\0junk", 8), ""},
       "Windows Server 2003 (NT.5.2.3790) SP2"},
      // The 9x build number keeps major and minor in its high word.
      {{4, 10, 0x040A08AE, VER_PLATFORM_WIN32_WINDOWS, " A ", ""},
       "Windows 98 (9x.4.10.67766446)  A "},
      {{4, 90, 0x045A0BB8, VER_PLATFORM_WIN32_WINDOWS, " ", ""}, "Windows Me (9x.4.90.73010104)  "},
      {{4, 3, 950, VER_PLATFORM_WIN32_WINDOWS, "", ""}, " (9x.4.3.950) "},
      {{3, 10, 0x80000000, 0, "Win32s", ""}, "3.10.-2147483648) Win32s"},
      {{6, 1, 0, VER_PLATFORM_LINUX, "x86_64", "Debian GNU/Linux 12 (bookworm)"},
       "Debian GNU/Linux 12 (bookworm) (Linux.6.1.0) x86_64"},
      {{5, 15, 153, VER_PLATFORM_LINUX, "aarch64", ""}, "Linux (Linux.5.15.153) aarch64"},
      {{6, 0, 0, VER_PLATFORM_WIN32_NT, std::string(200, 'x'), ""},
       "Windows Vista (NT.6.0.0) " + std::string(128, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatOSVersion(c.Info), c.Line);
}

// The release gives up to three leading numbers: a missing part counts as 0 (5.10 gives 5.10.0),
// anything after the third is dropped, and a number too large stops at 2147483647. PRETTY_NAME may
// be bare or in either kind of quotes, with backslash escapes undone and control characters turned
// into blanks. If it is empty or absent, or there is no os-release text, the name falls back to
// Linux.
TEST(SystemInfoWindows, LinuxRecordFromUnameAndOSRelease) {
  struct Case {
    const char* Release;
    std::optional<std::string> OSRelease;
    const char* Line;
  };
  const Case cases[] = {
      {"6.1.0-18-amd64", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian\"\n",
       "Debian GNU/Linux 12 (bookworm) (Linux.6.1.0) x86_64"},
      {"6.18.44-fc-v4990", "NAME=Fedora\nPRETTY_NAME='Fedora Linux 40'  # comment\n",
       "Fedora Linux 40 (Linux.6.18.44) x86_64"},
      {"5.10", "# PRETTY_NAME=\"no\"\nPRETTY_NAME=Alpine\n", "Alpine (Linux.5.10.0) x86_64"},
      {"4.19.0+", "PRETTY_NAME=\"Say \\\"hi\\\" \\\\ $\"\n",
       "Say \"hi\" \\ $ (Linux.4.19.0) x86_64"},
      {"6.8.0", "PRETTY_NAME=\"Two\tLines\r\"\r\n", "Two Lines  (Linux.6.8.0) x86_64"},
      {"6.8.0", "PRETTY_NAME=\n", "Linux (Linux.6.8.0) x86_64"},
      {"6.8.0", "NAME=Debian\n", "Linux (Linux.6.8.0) x86_64"},
      {"6.8.0", std::nullopt, "Linux (Linux.6.8.0) x86_64"},
      {"abc", std::nullopt, "Linux (Linux.0.0.0) x86_64"},
      {"99999999999.1.2", std::nullopt, "Linux (Linux.2147483647.1.2) x86_64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Release);
    // The host name goes into the record's input but shows up in none of the expected lines.
    EXPECT_EQ(FormatOSVersion(LinuxVersionInfo({c.Release, "x86_64", "host"}, c.OSRelease)),
              c.Line);
  }
}

TEST(SystemInfoWindows, QueriesThePlatform) {
  TRecordedSysInfoPlatform platform;
  platform.UnameResult = {"6.1.0-18-amd64", "x86_64", "host"};
  platform.OSRelease = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
  TScopedSysInfoPlatform use(platform);
  EXPECT_EQ(SystemInfoWindows(), "Debian GNU/Linux 12 (bookworm) (Linux.6.1.0) x86_64");
  // The call before this one succeeded, so the error shows up only because each call asks the
  // platform again instead of keeping the first line.
  platform.UnameError = EFAULT;
  try {
    SystemInfoWindows();
    ADD_FAILURE() << "no error";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), "uname failed. Bad address");
    EXPECT_EQ(e.ErrorCode, EFAULT);
  }
}

TEST(SystemInfoCompiler, OneWordAndTheBuildsSwitches) {
  const std::string compiler = SystemInfoCompiler();
  EXPECT_EQ(compiler.find(' '), std::string::npos);
#if defined(__clang__)
  // Clang defines __GNUC__ as well, so it has to be tested for before the GCC branch.
  EXPECT_EQ(compiler, "Clang" + std::to_string(__clang_major__) + "." +
                          std::to_string(__clang_minor__) + "." +
                          std::to_string(__clang_patchlevel__));
#else
  const std::string Gcc = "GCC" + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) +
                          "." + std::to_string(__GNUC_PATCHLEVEL__);
#if defined(__MINGW32__)
  EXPECT_EQ(compiler, "MinGW-w64-" + Gcc);
#else
  EXPECT_EQ(compiler, Gcc);
#endif
#endif

  // The arguments are range checks, overflow checks and optimisation, in the order of the letters
  // R, Q and O. The mixed cases would expose two swapped arguments.
  EXPECT_EQ(FormatCompilerSettings(false, false, true), "R- Q- O+");
  EXPECT_EQ(FormatCompilerSettings(true, true, false), "R+ Q+ O-");
  EXPECT_EQ(FormatCompilerSettings(true, false, false), "R+ Q- O-");
  // This test is built with the library's flags; the sanitizer build checks overflow.
#if defined(__OPTIMIZE__)
  const bool optimised = true;
#else
  const bool optimised = false;
#endif
#if defined(_GLIBCXX_ASSERTIONS) || defined(_GLIBCXX_DEBUG)
  const bool ranges = true;
#else
  const bool ranges = false;
#endif
  EXPECT_EQ(SystemInfoCompilerSettings(),
            FormatCompilerSettings(ranges, TRELVIK_TEST_OVERFLOW_CHECKS != 0, optimised));
}

// Only MMX and the SSE family reach the line: FPU, CMOV, 3DNow and ExMMX are set in some cases and
// must not appear. The order is fixed rather than that of inclusion, so SSE3 added before MMX
// still prints as "MMX SSE3".
TEST(SystemInfoCPUDetails, VendorAndUsableSIMDExtensions) {
  struct Case {
    TVendor Vendor;
    std::initializer_list<TInstructions> Members;
    const char* Line;
  };
  const Case cases[] = {
      {cvUnknown, {isFPU, isCMOV}, "Unknown"},
      {cvIntel, {isMMX, isSSE, isSSE2, isSSE3}, "Intel MMX SSE SSE2 SSE3"},
      {cvAMD, {isSSE3, isMMX, is3DNow, isExMMX}, "AMD MMX SSE3"},
      {cvNSC, {isMMX}, "National Semiconductor MMX"},
      {cvCentaur, {isSSE}, "Centaur (VIA) SSE"},
  };
  for (const Case& c : cases) {
    TCPU CPU;
    CPU.Vendor = c.Vendor;
    for (TInstructions m : c.Members) CPU.InstructionSupport.Include(m);
    EXPECT_EQ(SystemInfoCPUDetails(CPU), c.Line);
  }
}

// A small ELF file: header, section or program headers at 0x40, and at 0x100 a note area
// that holds an unrelated note and then, optionally, ours.
struct TElfLayout {
  bool Is64 = true;
  bool BigEndian = false;
  bool SectionHeaders = true;  // else only a note segment
  // Both the name and the descriptor of a note are padded to this boundary, and the same value is
  // written into the header that describes the note area.
  uint32_t Align = 4;
  bool WithNote = true;
  // The explicit length keeps the terminating zero, which an ELF note counts as part of its name
  // size.
  std::string NoteName = std::string("Trelvik\0", 8);
  uint32_t NoteType = 1;
  // The signature comes first, then two words of file version and two of product version. Each
  // word holds two 16-bit parts, the high one first: 0x00010002 and 0x00030004 read as 1.2.3.4.
  std::vector<uint32_t> Desc = {0xFEEF04BD, 0x00010002, 0x00030004, 0x00050006, 0x00070008};
  size_t TruncateTo = 0;  // 0: whole file
};

// Writes the headers by hand so that each layout can be wrong in just one respect. Nothing here
// checks bounds: the notes must fit between 0x100 and 0x200. The default pair ends at 0x14C, and
// with 8-byte alignment at 0x158, so a much longer name or descriptor needs a larger buffer.
std::vector<uint8_t> BuildElf(const TElfLayout& s) {
  std::vector<uint8_t> f(0x200, 0);
  // Stores the low size bytes of value in the file's byte order. The value 0x0102 in two bytes
  // becomes 02 01 in a little-endian file and 01 02 in a big-endian one.
  auto put = [&](size_t at, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i)
      f[at + (s.BigEndian ? size - 1 - i : i)] = static_cast<uint8_t>(value >> (8 * i));
  };
  const size_t addr = s.Is64 ? 8 : 4;
  f[0] = 0x7F, f[1] = 'E', f[2] = 'L', f[3] = 'F';
  f[4] = s.Is64 ? 2 : 1;
  f[5] = s.BigEndian ? 2 : 1;
  f[6] = 1;
  put(16, 2, 2);  // executable
  // Field positions in the ELF header, which shift with the address width. The program header
  // count, section header size and section header count follow phentAt in steps of two bytes,
  // hence the +2, +4 and +6 below.
  const size_t phoffAt = s.Is64 ? 32 : 28, shoffAt = s.Is64 ? 40 : 32, phentAt = s.Is64 ? 54 : 42;

  size_t pos = 0x100;
  // Appends one note at pos and moves pos past it. The sizes are stored without padding, as the
  // format wants, so a reader has to round them up itself to find the next note.
  auto note = [&](const std::string& name, uint32_t type, const std::vector<uint32_t>& desc) {
    put(pos, name.size(), 4);
    put(pos + 4, desc.size() * 4, 4);
    put(pos + 8, type, 4);
    pos += 12;
    for (size_t i = 0; i < name.size(); ++i) f[pos + i] = static_cast<uint8_t>(name[i]);
    // With the GNU note, pos is 0x10C here: four bytes of name lead to 0x110, which is already a
    // multiple of both 4 and 8.
    pos = (pos + name.size() + s.Align - 1) / s.Align * s.Align;
    for (uint32_t word : desc) {
      put(pos, word, 4);
      pos += 4;
    }
    pos = (pos + s.Align - 1) / s.Align * s.Align;
  };
  // Standing first, this note makes the reader step over a foreign entry; one that looked only at
  // the start of the area would miss ours.
  note(std::string("GNU\0", 4), 3, {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555});
  if (s.WithNote) note(s.NoteName, s.NoteType, s.Desc);
  const size_t noteSize = pos - 0x100;

  if (s.SectionHeaders) {
    // For ELF64 the second entry starts at 0x40 + 64 = 0x80, for ELF32 at 0x40 + 40 = 0x68.
    const size_t shent = s.Is64 ? 64 : 40, sh = 0x40 + shent;  // entry 0 is the null section
    put(shoffAt, 0x40, addr);
    put(phentAt + 4, shent, 2);
    put(phentAt + 6, 2, 2);
    put(sh + 4, 7, 4);  // SHT_NOTE
    put(sh + (s.Is64 ? 24 : 16), 0x100, addr);
    put(sh + (s.Is64 ? 32 : 20), noteSize, addr);
    put(sh + (s.Is64 ? 48 : 32), s.Align, addr);
  } else {
    const size_t phent = s.Is64 ? 56 : 32, ph = 0x40;
    put(phoffAt, ph, addr);
    put(phentAt, phent, 2);
    put(phentAt + 2, 1, 2);
    put(ph, 4, 4);  // PT_NOTE
    // An ELF64 program header has its flags ahead of the file offset, which therefore sits at 8;
    // in ELF32 the offset directly follows the type.
    put(ph + (s.Is64 ? 8 : 4), 0x100, addr);
    put(ph + (s.Is64 ? 32 : 16), noteSize, addr);
    put(ph + (s.Is64 ? 48 : 28), s.Align, addr);
  }
  // Cutting comes last, so the headers still announce the full note size and the reader has to
  // notice that the data ends sooner.
  if (s.TruncateTo != 0) f.resize(s.TruncateTo);
  return f;
}

class VersionFileTest : public ::testing::Test {
 protected:
  // The process id keeps test programs running at the same time from overwriting each other's
  // file.
  std::filesystem::path FPath = std::filesystem::temp_directory_path() /
                                ("trelvik-version-" + std::to_string(getpid()) + ".bin");
  void TearDown() override { std::filesystem::remove(FPath); }
  // Each call replaces the one file of the fixture, so a path returned earlier then names the new
  // contents. The stream closes on return, which puts the bytes in the file before the caller
  // opens it.
  std::string Write(const std::vector<uint8_t>& Bytes) {
    std::ofstream out(FPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Bytes.data()),
              static_cast<std::streamsize>(Bytes.size()));
    return FPath.string();
  }
};

#if !defined(_WIN32)  // the ELF record is the Linux programs'; Windows reads version resources
// Three outcomes are told apart: a version, "No version info" when no usable note is found, and an
// empty string when the note is there but its block is too short or has the wrong signature. A
// note with an empty descriptor counts as not found.
TEST_F(VersionFileTest, VersionRecordOfAFile) {
  struct Case {
    const char* Name;
    TElfLayout Layout;
    const char* File;
    const char* Product;
  };
  const auto layout = [](auto change) {
    TElfLayout s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"ELF64 little-endian", TElfLayout{}, "1.2.3.4", "5.6.7.8"},
      {"ELF32 big-endian", layout([](TElfLayout& s) { s.Is64 = false, s.BigEndian = true; }),
       "1.2.3.4", "5.6.7.8"},
      {"note segment only", layout([](TElfLayout& s) { s.SectionHeaders = false; }), "1.2.3.4",
       "5.6.7.8"},
      {"8-byte note alignment", layout([](TElfLayout& s) { s.Align = 8; }), "1.2.3.4", "5.6.7.8"},
      {"16-bit parts in full", layout([](TElfLayout& s) {
         // The extremes show that parts are unsigned and not mixed up: 0xFFFF0000 gives 65535.0
         // and 0x0000FFFF gives 0.65535.
         s.Desc = {0xFEEF04BD, 0xFFFF0000, 0x0000FFFF, 0, 0};
       }),
       "65535.0.0.65535", "0.0.0.0"},
      {"no note", layout([](TElfLayout& s) { s.WithNote = false; }), "No version info",
       "No version info"},
      {"other name", layout([](TElfLayout& s) { s.NoteName = std::string("Trelvak\0", 8); }),
       "No version info", "No version info"},
      {"other type", layout([](TElfLayout& s) { s.NoteType = 2; }), "No version info",
       "No version info"},
      {"empty record", layout([](TElfLayout& s) { s.Desc = {}; }), "No version info",
       "No version info"},
      {"record cut off by the end of the file", layout([](TElfLayout& s) { s.TruncateTo = 0x140; }),
       "No version info", "No version info"},
      {"wrong signature", layout([](TElfLayout& s) { s.Desc[0] = 0xFEEF04BE; }), "", ""},
      {"record too short for the block", layout([](TElfLayout& s) {
         s.Desc = {0xFEEF04BD, 1};
       }),
       "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Write(BuildElf(c.Layout));
    // Nonzero to begin with, so that the zeros expected after a failure must have been written by
    // the call.
    TVersion ver{9, 9, 9, 9};
    EXPECT_EQ(GetModuleVersionHVT(path, ver, false), c.File);
    if (std::string(c.File).find('.') == std::string::npos) {
      EXPECT_EQ(ver.Major | ver.Minor | ver.Release | ver.Build, 0);  // zero unless found
    } else {
      EXPECT_EQ(std::to_string(ver.Major) + "." + std::to_string(ver.Minor) + "." +
                    std::to_string(ver.Release) + "." + std::to_string(ver.Build),
                c.File);
    }
    EXPECT_EQ(GetModuleVersionHVT(path, ver, true), c.Product);
  }
}
#endif

TEST_F(VersionFileTest, FilesThatAreNoExecutables) {
  TVersion ver{1, 1, 1, 1};
  EXPECT_EQ(GetModuleVersionHVT((FPath.string() + ".missing"), ver, false), "No version info");
  EXPECT_EQ(ver.Major, 0);
  EXPECT_EQ(GetModuleVersionHVT(Write({'h', 'e', 'l', 'l', 'o'}), ver, false), "No version info");
  EXPECT_EQ(GetModuleVersionHVT(Write({}), ver, false), "No version info");
  EXPECT_EQ(GetModuleVersionHVT(FPath.parent_path().string(), ver, false), "No version info");
  // A header whose tables point far outside the file.
  std::vector<uint8_t> wild = BuildElf(TElfLayout{});
  // In an ELF64 header these sixteen bytes are the program and section table offsets. With all
  // bits set, adding an entry size to either would wrap around to a small number.
  for (size_t i = 32; i < 48; ++i) wild[i] = 0xFF;
  EXPECT_EQ(GetModuleVersionHVT(Write(wild), ver, false), "No version info");
}

#if !defined(_WIN32)
TEST_F(VersionFileTest, ProgramVersionHasThreeParts) {
  TRecordedSysInfoPlatform platform;
  TScopedSysInfoPlatform use(platform);
  platform.ProgramFile = Write(BuildElf(TElfLayout{}));
  EXPECT_EQ(GetFormattedVersion(), "1.2.3");
  // The same path now holds a file without a record, so 0.0.0 also shows that the earlier answer
  // was not kept.
  platform.ProgramFile = Write({'#', '!'});
  EXPECT_EQ(GetFormattedVersion(), "0.0.0");
}
#endif

TEST(VersionNote, TheTestProgramCarriesTheProjectVersion) {
  TVersion ver;
  const std::string self = RealSysInfoPlatform().ProgramFileName();
  EXPECT_EQ(GetModuleVersionHVT(self, ver, false), TRELVIK_TEST_PROJECT_VERSION);
  EXPECT_EQ(GetModuleVersionHVT(self, ver, true), TRELVIK_TEST_PROJECT_VERSION);
  // The literal has to be changed together with the project version.
  EXPECT_EQ(GetFormattedVersion(), "0.6.0");  // the real platform: this very file
}

}  // namespace
}  // namespace trelvik
