/*
 * Reads and writes single values of an INI text file, loading the whole file again on each call,
 * so nothing is cached between calls. Readers go through ReadIniValue, which finds the raw text;
 * integers and booleans then pass through ParseIniInteger. Writers turn their value into text and
 * hand it to WriteIniValue, which edits the loaded lines in place and writes all of them back, so
 * other sections and comment lines survive. The only state is the config directory, settled in the
 * constructor.
 */
#include "base/IniFile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "base/AsciiCase.h"
#include "base/AtomicFile.h"
#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/StringList.h"

namespace trelvik {
namespace {

// Strips blanks and tabs only. For "  a b" the first kept index is 2 and the last 4, so three
// characters remain; a text of blanks alone gives an empty string.
std::string Trim(const std::string& Text) {
  size_t b = Text.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = Text.find_last_not_of(" \t");
  return Text.substr(b, e - b + 1);
}

bool SameText(const std::string& a, const std::string& b) {
  // Equal lengths are settled first, which keeps b[i] in range below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpperCase(a[i]) != AsciiUpperCase(b[i])) return false;
  }
  return true;
}

// The raw text of Section/Key, or false when the file, section or key is missing.
bool ReadIniValue(const std::string& Path, const std::string& Section, const std::string& Key,
                  std::string& Value) {
  TStringList ini;
  try {
    ini.LoadFromFile(Path);
  } catch (const Exception&) {
    // Any load failure counts as a missing value, so the readers fall back to their Default
    // instead of raising.
    return false;
  }
  bool inSection = false;
  for (const auto& raw : ini.Lines) {
    const std::string line = Trim(raw);
    if (!line.empty() && line.front() == '[') {
      const size_t close = line.find(']');
      // Every line starting with "[" ends the current section, even one without "]", which opens
      // none. Text after the bracket is ignored: "[ Main ] x" opens "Main".
      inSection = close != std::string::npos && SameText(Trim(line.substr(1, close - 1)), Section);
      continue;
    }
    if (!inSection) continue;
    // The first "=" divides the line, so "Path=a=b" is key "Path" with value "a=b". A line without
    // one is passed over.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (SameText(Trim(line.substr(0, eq)), Key)) {
      Value = Trim(line.substr(eq + 1));
      return true;
    }
  }
  return false;
}

// Replaces or adds Key in Section, creating both when missing; the file is replaced atomically.
void WriteIniValue(const std::string& Path, const std::string& Section, const std::string& Key,
                   const std::string& Value) {
  TStringList ini;
  try {
    ini.LoadFromFile(Path);
  } catch (const EFOpenError&) {
    // Only a missing file is created; one that exists but cannot be read is not replaced,
    // or its other sections would be lost.
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone counts as existing
    // and the open error is raised again.
    if (std::filesystem::symlink_status(Path, ec).type() != std::filesystem::file_type::not_found)
      throw;
    ini.Clear();
  }
  // Line indexes, -1 while not found. Only the first section of that name is searched; sectionEnd
  // is the next header line, or stays -1 when the section runs to the end of the file.
  int sectionLine = -1, sectionEnd = -1, keyLine = -1;
  for (int i = 0; i < ini.Count(); ++i) {
    const std::string line = Trim(ini.Lines[static_cast<size_t>(i)]);
    if (!line.empty() && line.front() == '[') {
      // Tested before sectionLine is set below, otherwise the section's own header would end it at
      // once.
      if (sectionLine >= 0 && sectionEnd < 0) sectionEnd = i;
      const size_t close = line.find(']');
      if (sectionLine < 0 && close != std::string::npos &&
          SameText(Trim(line.substr(1, close - 1)), Section))
        sectionLine = i;
      continue;
    }
    if (sectionLine >= 0 && sectionEnd < 0 && keyLine < 0) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos && SameText(Trim(line.substr(0, eq)), Key)) keyLine = i;
    }
  }
  const std::string entry = Key + "=" + Value;
  if (keyLine >= 0) {
    // The key keeps the spelling it has in the file; only its value changes.
    std::string& line = ini.Lines[static_cast<size_t>(keyLine)];
    // With Value "7" the line "  Width = 5" becomes "Width=7".
    line = Trim(line.substr(0, line.find('='))) + "=" + Value;
  } else if (sectionLine >= 0) {
    // With the header at 0, a key at 1, a blank at 2 and the next header at 3, the position moves
    // from 3 to 2. It stops below the header, so an empty section still receives its entry.
    int at = sectionEnd < 0 ? ini.Count() : sectionEnd;
    // Keep the entry next to its section's last key, before blank lines that separate sections.
    while (at > sectionLine + 1 && Trim(ini.Lines[static_cast<size_t>(at) - 1]).empty()) --at;
    ini.Lines.insert(ini.Lines.begin() + at, entry);
  } else {
    // A new section goes at the end of the file, where it cannot split an existing one.
    ini.Add("[" + Section + "]");
    ini.Add(entry);
  }
  const std::filesystem::path dir = std::filesystem::path(Path).parent_path();
  // A bare file name has no parent to create. The error code is not looked at; reporting a missing
  // directory is left to the write below.
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
  }
  // Settings are a plain text file of the desktop: LF line ends.
  std::string text;
  // The lines are joined here because TStringList's own text form ends them with CR LF.
  for (const auto& line : ini.Lines) text += line + "\n";
  // A settings file kept elsewhere and linked to stays linked.
  WriteFileAtomically(Path, text, TLinks::Follow);
}

}  // namespace

// The sign comes before the prefix, so "-$10" is -16. Value is assigned only on success.
bool ParseIniInteger(const std::string& Text, int& Value) {
  std::string t = Trim(Text);
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.erase(0, 1);
  }
  int base = 10;
  if (!t.empty() && t[0] == '$') {
    base = 16;
    t.erase(0, 1);
  } else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.erase(0, 2);
  }
  // Refuses a sign or prefix with no digits after it, such as "-" or "0x".
  if (t.empty() || t.size() > 20) return false;
  unsigned long long magnitude = 0;
  for (char c : t) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    // Checking after each digit keeps the magnitude within 32 bits, so the next multiplication
    // cannot overflow 64 bits.
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  long long v;
  if (base == 16) {
    // Eight hexadecimal digits are a 32-bit pattern: $FFFFFFFF reads as -1.
    v = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
  } else {
    v = static_cast<long long>(magnitude);
  }
  // Negating in 64 bits cannot overflow: "-$80000000" becomes 2147483648 and is refused by the
  // range check, while decimal "-2147483648" passes.
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  Value = static_cast<int>(v);
  return true;
}

TSettingsFile::TSettingsFile(std::string ConfigDir) : FConfigDir(std::move(ConfigDir)) {
  if (FConfigDir.empty()) FConfigDir = UserSettingsDirectory();
}

std::string TSettingsFile::SettingsPath(const std::string& FileName) const {
  if (HasDirectoryPart(FileName)) return FileName;
  return PathInDirectory(FConfigDir, FileName);
}

int TSettingsFile::ReadInteger(const std::string& FileName, const std::string& Section,
                               const std::string& Key, int Default) const {
  std::string text;
  int value = Default;
  if (!ReadIniValue(SettingsPath(FileName), Section, Key, text)) return Default;
  return ParseIniInteger(text, value) ? value : Default;
}

bool TSettingsFile::ReadBool(const std::string& FileName, const std::string& Section,
                             const std::string& Key, bool Default) const {
  // Any number but zero is true; a word such as "true" is no number and gives Default.
  return ReadInteger(FileName, Section, Key, Default ? 1 : 0) != 0;
}

std::string TSettingsFile::ReadString(const std::string& FileName, const std::string& Section,
                                      const std::string& Key, const std::string& Default) const {
  std::string text;
  // A key present with nothing after "=" gives an empty string, not Default.
  return ReadIniValue(SettingsPath(FileName), Section, Key, text) ? text : Default;
}

void TSettingsFile::WriteInteger(const std::string& FileName, const std::string& Section,
                                 const std::string& Key, int Value) const {
  WriteIniValue(SettingsPath(FileName), Section, Key, std::to_string(Value));
}

void TSettingsFile::WriteBool(const std::string& FileName, const std::string& Section,
                              const std::string& Key, bool Value) const {
  WriteIniValue(SettingsPath(FileName), Section, Key, Value ? "1" : "0");
}

void TSettingsFile::WriteString(const std::string& FileName, const std::string& Section,
                                const std::string& Key, const std::string& Value) const {
  WriteIniValue(SettingsPath(FileName), Section, Key, Value);
}

}  // namespace trelvik
