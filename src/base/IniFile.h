#pragma once
// The settings file: an INI text file, read and written one key at a time.

#include <string>

namespace trelvik {

class TSettingsFile {
 public:
  // Bare file names resolve in ConfigDir; empty means UserSettingsDirectory() ($XDG_CONFIG_HOME,
  // else ~/.config; %APPDATA%\Trelvik on Windows).
  explicit TSettingsFile(std::string ConfigDir = {});

  // Where a settings-file name resolves: a name with a folder part as it stands, a bare name in
  // the config directory.
  std::string SettingsPath(const std::string& FileName) const;

  // A missing file, section or key, or an unreadable value, gives Default. Sections and keys
  // match without regard to ASCII case.
  int ReadInteger(const std::string& FileName, const std::string& Section, const std::string& Key,
                  int Default) const;
  bool ReadBool(const std::string& FileName, const std::string& Section, const std::string& Key,
                bool Default) const;
  // The value as it stands, blanks around it trimmed.
  std::string ReadString(const std::string& FileName, const std::string& Section,
                         const std::string& Key, const std::string& Default) const;
  // Creates the file and section when missing and replaces the file atomically; a failed write
  // raises. A file that exists but cannot be read is not replaced (EFOpenError).
  void WriteInteger(const std::string& FileName, const std::string& Section, const std::string& Key,
                    int Value) const;
  void WriteBool(const std::string& FileName, const std::string& Section, const std::string& Key,
                 bool Value) const;
  void WriteString(const std::string& FileName, const std::string& Section, const std::string& Key,
                   const std::string& Value) const;

 private:
  std::string FConfigDir;
};

// Reads an INI value as the settings file does: decimal, or hexadecimal after "$" or "0x";
// false when the text is not such a number in the int range.
bool ParseIniInteger(const std::string& Text, int& Value);

}  // namespace trelvik
