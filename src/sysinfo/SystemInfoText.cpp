// The description strings of the machine description: processor line, instruction-set line,
// operating-system line, compiler and build switches.

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "sysinfo/CpuIdentification.h"
#include "sysinfo/MachineDescription.h"
#include "sysinfo/SysInfoPlatform.h"
#include "sysinfo/SystemInfoDetail.h"

namespace trelvik {
namespace {

// Builds the lines of text that describe the processor, the operating system and the build. The
// processor line decodes raw CPUID registers with the small bit, byte and string helpers here,
// then adds the measured clock and the processor counts. The operating-system line goes through a
// version record: uname and os-release text are parsed into it, and one formatter turns it into
// text. Most of the helpers work on plain values, so only the SystemInfo functions and the
// platform query touch the machine.
constexpr uint32_t Bits(uint32_t Value, unsigned High, unsigned Low) {
  // The field must be narrower than 32 bits, because shifting 1U by 32 is undefined. Bits(0x6F6,
  // 7, 4) shifts to 0x6F and masks with 0xF, giving 0xF.
  return (Value >> Low) & ((1U << (High - Low + 1)) - 1U);
}

// Family and model as shown: family 15 adds the extended family and model fields.
void DisplayFamilyModel(uint32_t Signature, unsigned& Family, unsigned& Model) {
  Family = Bits(Signature, 11, 8);
  Model = Bits(Signature, 7, 4);
  if (Family == 15) {
    Family = 15 + 16 * Bits(Signature, 27, 20);
    // The extended model becomes the upper hex digit: base 1 with extension 4 gives 0x41.
    Model = Model + 16 * Bits(Signature, 19, 16);
  }
}

// Arguments go straight into a C variadic call, so they must match the pattern exactly and strings
// must come as c_str(). snprintf returns the length it wanted, not what it wrote; the clamp cuts
// longer text to 255 characters and turns a negative error result into an empty string.
std::string Format(const char* Pattern, auto... Args) {
  char buffer[256];
  const int n = std::snprintf(buffer, sizeof buffer, Pattern, Args...);
  return std::string(buffer, static_cast<size_t>(std::max(0, std::min(n, 255))));
}

// Appends the lowest byte first, whatever the host's byte order: 0x756E6547 becomes "Genu".
void AppendBytes(std::string& Text, uint32_t Value) {
  for (unsigned i = 0; i < 4; ++i) Text.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

// Text that fills its whole field has no zero byte and is returned unchanged.
std::string UpToZero(std::string Text) {
  const size_t zero = Text.find('\0');
  if (zero != std::string::npos) Text.resize(zero);
  return Text;
}

// Kernel releases look like "6.1.0-18-amd64" or "5.10": the first three numbers, missing
// ones 0.
void KernelNumbers(std::string_view Release, uint32_t (&Numbers)[3]) {
  size_t pos = 0;
  // All are cleared before parsing, since the loop below may stop at any of them: "5.10" leaves
  // the third at 0, and a release that starts with no digit leaves all three at 0.
  for (uint32_t& number : Numbers) number = 0;
  for (uint32_t& number : Numbers) {
    if (pos >= Release.size() || Release[pos] < '0' || Release[pos] > '9') break;
    uint64_t value = 0;
    while (pos < Release.size() && Release[pos] >= '0' && Release[pos] <= '9') {
      // Clamping at every digit keeps the 64-bit product from overflowing however long the digit
      // run is, and keeps the result positive when FormatOSVersion prints it as a signed number.
      value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(Release[pos] - '0'), INT32_MAX);
      ++pos;
    }
    number = static_cast<uint32_t>(value);
    // Only a dot leads to another number, so "6.1.0-18-amd64" ends at the dash with 6, 1, 0.
    if (pos >= Release.size() || Release[pos] != '.') break;
    ++pos;
  }
}

}  // namespace

// std::to_chars ignores the locale and writes a point, which is then swapped for the separator;
// that may be longer than one byte. A value too long for the buffer gives an empty string.
std::string FormatFixed1(double Value, std::string_view DecimalSeparator) {
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, 1);
  if (ec != std::errc()) return "";
  std::string text(buffer, end);
  const size_t point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, DecimalSeparator);
  return text;
}

// The text is copied out at once because a later setlocale or localeconv call may overwrite what
// localeconv returned.
std::string LocaleDecimalSeparator() {
  const std::lconv* conv = std::localeconv();
  if (conv == nullptr || conv->decimal_point == nullptr || *conv->decimal_point == '\0') return ".";
  return conv->decimal_point;
}

std::string BrandString(const TCpuIdRecord (&Leaves)[3]) {
  std::string text;
  for (const TCpuIdRecord& r : Leaves) {
    AppendBytes(text, r.EAX);
    AppendBytes(text, r.EBX);
    AppendBytes(text, r.ECX);
    AppendBytes(text, r.EDX);
  }
  text = UpToZero(std::move(text));
  // Compared as unsigned char, so bytes from 0x80 up are not mistaken for control characters. An
  // all-blank text ends with first equal to its size, for which substr returns an empty string.
  size_t first = 0;
  while (first < text.size() && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  return text.substr(first);
}

// The order EBX, EDX, ECX matters: SystemInfoCPU compares the result with "AuthenticAMD" to choose
// how processors are counted.
std::string VendorString(const TCpuIdRecord& Leaf0) {
  std::string text;
  AppendBytes(text, Leaf0.EBX);
  AppendBytes(text, Leaf0.EDX);
  AppendBytes(text, Leaf0.ECX);
  return UpToZero(std::move(text));
}

// Signature 0x6F6 splits into type 0, family 6, model F and stepping 6.
std::string CPUIdentificationText(const std::string& VendorString, uint32_t Signature) {
  const unsigned type = Bits(Signature, 13, 12);
  unsigned family = 0, model = 0;
  DisplayFamilyModel(Signature, family, model);
  const unsigned stepping = Bits(Signature, 3, 0);
  // The raw family field is tested, since only its value 15 brings in the extended fields; the
  // numbers then need more hex digits and are zero-padded to a fixed width.
  if (Bits(Signature, 11, 8) == 15) {
    return Format("%s, type %.1X, family %.3X, model %.2X, stepping %.1X", VendorString.c_str(),
                  type, family, model, stepping);
  }
  return Format("%s, type %.1X, family %.1X, model %.1X, stepping %.1X", VendorString.c_str(), type,
                family, model, stepping);
}

// LogPerCore and CorePerPhys are divisors and must be at least 1. With Log 4 and both of them 2,
// there are 4 / 2 = 2 cores and 4 / (2 * 2) = 1 package. With Log 2, LogPerCore 2 and CorePerPhys
// 4, the package division gives 0 and is raised to 1.
std::string CPUCountText(const TCpuCount& Count) {
  std::string text;
  if (Count.Log <= 1) return text;
  if (Count.LogPerCore > 1) text += Format(", %u logical CPUs", Count.Log);
  if (Count.CorePerPhys > 1) text += Format(", %u CPU cores", Count.Log / Count.LogPerCore);
  // Leaf 4 and leaf 1 give the addressable identifiers of a package, which may exceed the
  // processors present or allowed to this process; a running program still has one package.
  const uint32_t packages = std::max(Count.Log / (Count.LogPerCore * Count.CorePerPhys), 1U);
  text += Format(", %u physical CPUs", packages);
  return text;
}

std::string SystemInfoCPU() {
  TCpuIdRecord r;
  CpuId(0, r);
  const uint32_t infoCount = r.EAX;
  const std::string vendorString = VendorString(r);
  // This may block: it waits for a measurement already running, raises the error that one left
  // behind, or obtains the figure itself when none is cached.
  const double cpuMHz = CalculateFrequencyCPU() / 1000000;

  std::string line;
  if (infoCount >= 1) {
    CpuId(1, r);
    const uint32_t signature = r.EAX;
    const std::string identification = CPUIdentificationText(vendorString, signature);
    CpuId(0x80000000, r);
    // Leaf 0x80000000 reports the highest extended leaf, so the brand leaves are read only where
    // they exist. Otherwise the name is looked up by family and model, and an unknown one leaves
    // just the identification.
    if (r.EAX >= 0x80000004) {
      TCpuIdRecord brand[3];
      for (uint32_t i = 0; i < 3; ++i) CpuId(0x80000002 + i, brand[i]);
      line = BrandString(brand) + " (" + identification + ")";
    } else {
      unsigned family = 0, model = 0;
      DisplayFamilyModel(signature, family, model);
      const std::string name =
          GetCPUName(vendorString, static_cast<int>(family), static_cast<int>(model));
      line = name.empty() ? identification : name + " (" + identification + ")";
    }
  }

  // Every vendor other than AMD, unknown ones included, is counted the Intel way.
  TCpuCount count;
  if (vendorString == "AuthenticAMD")
    CountCPUsAMD(count);
  else
    CountCPUsIntel(count);
  // CPUCountText brings its own leading comma or is empty, so no separator is added before it.
  return line + ", " + FormatFixed1(cpuMHz, LocaleDecimalSeparator()) + " MHz" +
         CPUCountText(count);
}

std::string SystemInfoCPUDetails(const TCPU& CPU) {
  std::string text(VendorStr[CPU.Vendor]);
  if (CPU.InstructionSupport.Has(isMMX)) text += " MMX";
  if (CPU.InstructionSupport.Has(isSSE)) text += " SSE";
  if (CPU.InstructionSupport.Has(isSSE2)) text += " SSE2";
  if (CPU.InstructionSupport.Has(isSSE3)) text += " SSE3";
  return text;
}

std::string FormatOSVersion(const TOSVersionInfo& Info) {
  struct TRow {
    uint32_t Major, Minor;
    const char* Name;
  };
  static constexpr TRow kNT[] = {{3, 51, "Windows NT 3.51"},    {4, 0, "Windows NT 4.0"},
                                 {5, 0, "Windows 2000"},        {5, 1, "Windows XP"},
                                 {5, 2, "Windows Server 2003"}, {6, 0, "Windows Vista"}};
  static constexpr TRow k9x[] = {
      {4, 0, "Windows 95"}, {4, 10, "Windows 98"}, {4, 90, "Windows Me"}};
  // A version missing from the table gives an empty name; the numbers that follow still identify
  // it.
  auto rowName = [&Info](const auto& Rows) -> std::string {
    for (const TRow& row : Rows)
      if (row.Major == Info.MajorVersion && row.Minor == Info.MinorVersion) return row.Name;
    return "";
  };

  std::string text;
  if (Info.PlatformId == VER_PLATFORM_WIN32_NT)
    text = rowName(kNT) + " (NT.";
  else if (Info.PlatformId == VER_PLATFORM_WIN32_WINDOWS)
    text = rowName(k9x) + " (9x.";
  else if (Info.PlatformId == VER_PLATFORM_LINUX)
    text = (Info.ProductName.empty() ? std::string("Linux") : Info.ProductName) + " (Linux.";
  // The record's fields are unsigned; the line shows them as the signed numbers they were.
  text += Format("%d.%d.%d", static_cast<int32_t>(Info.MajorVersion),
                 static_cast<int32_t>(Info.MinorVersion), static_cast<int32_t>(Info.BuildNumber));
  text += ") ";
  // For Linux this is the machine name, so a record without a product name reads like "Linux
  // (Linux.6.1.0) x86_64".
  text += UpToZero(Info.CSDVersion.substr(0, 128));
  return text;
}

// The key must stand at the very start of a line. The scan goes on after a match, and each match
// clears the value, so the last entry wins.
std::string OSReleasePrettyName(std::string_view Text) {
  std::string value;
  size_t pos = 0;
  while (pos < Text.size()) {
    size_t end = Text.find('\n', pos);
    if (end == std::string_view::npos) end = Text.size();
    std::string_view line = Text.substr(pos, end - pos);
    // For a last line without a newline this lands one past the size, which ends the loop.
    pos = end + 1;
    constexpr std::string_view key = "PRETTY_NAME=";
    if (line.substr(0, key.size()) != key) continue;
    line.remove_prefix(key.size());
    // Shell-style value: quoted with " or ', backslash escapes inside double quotes.
    value.clear();
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quote == 0 && (c == '"' || c == '\'')) {
        quote = c;
      } else if (quote != 0 && c == quote) {
        quote = 0;
      } else if (quote == '"' && c == '\\' && i + 1 < line.size()) {
        // The escaped character is taken literally, so \" does not close the quotes and \n yields
        // the letter n.
        value.push_back(line[++i]);
      } else if (quote == 0 && (c == ' ' || c == '\t' || c == '\r' || c == '#')) {
        // Outside quotes a blank or # ends the value; the carriage return does too, so CRLF files
        // leave none behind.
        break;
      } else {
        value.push_back(c);
      }
    }
  }
  // The name goes into one-line log headers and the caption: no control characters.
  for (char& c : value)
    if (static_cast<unsigned char>(c) < ' ' || c == '\x7F') c = ' ';
  return value;
}

TOSVersionInfo LinuxVersionInfo(const TUnameInfo& Uname,
                                const std::optional<std::string>& OSRelease) {
  TOSVersionInfo info;
  uint32_t numbers[3];
  KernelNumbers(Uname.Release, numbers);
  info.MajorVersion = numbers[0];
  info.MinorVersion = numbers[1];
  info.BuildNumber = numbers[2];
  info.PlatformId = VER_PLATFORM_LINUX;
  info.CSDVersion = Uname.Machine.substr(0, 128);
  // Without os-release text the name stays empty and FormatOSVersion shows "Linux" instead.
  if (OSRelease) info.ProductName = OSReleasePrettyName(*OSRelease);
  return info;
}

int TSysInfoPlatform::QueryOSVersion(TOSVersionInfo& Info, std::string& Call) {
  // Set before the call so that a caller can name it when raising the error; Info is left
  // untouched on failure.
  Call = "uname";
  TUnameInfo uname;
  if (int e = Uname(uname); e != 0) return e;
  Info = LinuxVersionInfo(uname, ReadOSRelease());
  return 0;
}

std::string SystemInfoWindows() {
  TOSVersionInfo info;
  std::string call;
  if (int e = SysInfoPlatform().QueryOSVersion(info, call); e != 0) RaiseOSError(call, e);
  return FormatOSVersion(info);
}

// Clang is tested first because it defines __GNUC__ as well and would otherwise be reported as
// GCC; the MinGW test precedes plain GCC for the same reason.
std::string SystemInfoCompiler() {
#if defined(__clang__)
  return Format("Clang%d.%d.%d", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__) && defined(__MINGW32__)
  // GCC for Windows as the mingw-w64 project builds it, with its own headers and runtime.
  return Format("MinGW-w64-GCC%d.%d.%d", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#elif defined(__GNUC__)
  return Format("GCC%d.%d.%d", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
  return "UnknownCompiler";
#endif
}

std::string FormatCompilerSettings(bool RangeChecks, bool OverflowChecks, bool Optimised) {
  std::string text = RangeChecks ? "R+" : "R-";
  text += OverflowChecks ? " Q+" : " Q-";
  text += Optimised ? " O+" : " O-";
  return text;
}

// The switches are those this source was compiled with, fixed at build time. An optimised build
// without either check gives "R- Q- O+".
std::string SystemInfoCompilerSettings() {
  // Range checking: the standard library's checked containers. Overflow checking: -ftrapv or
  // the overflow sanitizer, which the compiler does not announce, so the build says so.
#if defined(_GLIBCXX_ASSERTIONS) || defined(_GLIBCXX_DEBUG)
  constexpr bool rangeChecks = true;
#else
  constexpr bool rangeChecks = false;
#endif
#if defined(TRELVIK_OVERFLOW_CHECKS)
  constexpr bool overflowChecks = true;
#else
  constexpr bool overflowChecks = false;
#endif
#if defined(__OPTIMIZE__)
  constexpr bool optimised = true;
#else
  constexpr bool optimised = false;
#endif
  return FormatCompilerSettings(rangeChecks, overflowChecks, optimised);
}

}  // namespace trelvik
