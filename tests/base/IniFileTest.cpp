/*
 * Checks which integer texts an ini value may hold, and how TSettingsFile finds, reads and
 * rewrites its file. The fixture makes a fresh directory for each test; the tests write through
 * TSettingsFile and compare the resulting lines, or plant a file first and see how it is treated.
 * The environment and the locale are process-wide, so a test that changes one puts it back before
 * comparing results.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/IniFile.h"
#include "base/StringList.h"
#include "support/TestLocale.h"

namespace trelvik {
namespace {

TEST(IniIntegerTest, DecimalOrHexadecimalInTheIntRange) {
  struct Case {
    std::string Text;
    bool Ok;
    int Value;
  };
  // Hexadecimal is taken as a 32-bit pattern, so $FFFFFFFF gives -1 while $100000000 needs a 33rd
  // bit and is refused. Decimal must fit the signed range: 2147483647 passes, 2147483648 does not.
  // A sign may precede the hexadecimal prefix, so -$10 is -16.
  const std::vector<Case> cases = {
      {"0", true, 0},
      {"42", true, 42},
      {"-7", true, -7},
      {"+8", true, 8},
      {" 9 ", true, 9},
      {"$1F", true, 31},
      {"0x1f", true, 31},
      {"0XFF", true, 255},
      {"$FFFFFFFF", true, -1},
      {"-$10", true, -16},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"$100000000", false, 0},
      {"", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"1.5", false, 0},
      {"1e3", false, 0},
      {"12abc", false, 0},
      {"true", false, 0},
      {"- 1", false, 0},
  };
  for (const auto& c : cases) {
    // No case expects 12345, so a call that reports success without storing a result is caught.
    // After a refusal the value is not checked.
    int value = 12345;
    EXPECT_EQ(ParseIniInteger(c.Text, value), c.Ok) << "'" << c.Text << "'";
    if (c.Ok) {
      EXPECT_EQ(value, c.Value) << "'" << c.Text << "'";
    }
  }
}

// A temporary directory with a config/ folder for the settings files.
class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer, and the
    // directory is taken from the same string afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "trelvik-ini-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
    ConfigDir = Dir / "config";
    std::filesystem::create_directories(ConfigDir);
  }
  void TearDown() override {
    // The error code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
  static std::vector<std::string> ReadLines(const std::filesystem::path& Path) {
    TStringList list;
    list.LoadFromFile(Path.string());
    return list.Lines;
  }
  // Returns the raw bytes, for checks that a file is untouched; ReadLines compares content line by
  // line.
  static std::string ReadFile(const std::filesystem::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void WriteFile(const std::filesystem::path& Path, const std::string& Content) {
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Content;
  }

  std::filesystem::path Dir;
  std::filesystem::path ConfigDir;
};

TEST_F(IniFileTest, SettingsResolveInTheConfigDirectory) {
  TSettingsFile platform(ConfigDir.string());
  EXPECT_EQ(platform.SettingsPath("Trelvik.Ini"), (ConfigDir / "Trelvik.Ini").string());
  EXPECT_EQ(platform.SettingsPath("/abs/x.ini"), "/abs/x.ini");
  // No file exists yet, so the default 7 comes back.
  EXPECT_EQ(platform.ReadInteger("Trelvik.Ini", "Settings", "SelectedFunction", 7), 7);
  // The first write creates the file and its section, the second adds a key under that section,
  // and the third appends a new section, each keeping the earlier lines.
  platform.WriteInteger("Trelvik.Ini", "Settings", "SelectedFunction", -3);
  platform.WriteBool("Trelvik.Ini", "Settings", "ShowErrorDialog", true);
  platform.WriteInteger("Trelvik.Ini", "Other", "N", 5);
  EXPECT_EQ(ReadLines(ConfigDir / "Trelvik.Ini"),
            (std::vector<std::string>{"[Settings]", "SelectedFunction=-3", "ShowErrorDialog=1",
                                      "[Other]", "N=5"}));
  EXPECT_EQ(platform.ReadInteger("Trelvik.Ini", "settings", "selectedfunction", 0), -3);
  EXPECT_TRUE(platform.ReadBool("Trelvik.Ini", "Settings", "ShowErrorDialog", false));
  // ShowErrorDialog is set under Settings only; a lookup under Other must not find it there and
  // returns the default.
  EXPECT_FALSE(platform.ReadBool("Trelvik.Ini", "Other", "ShowErrorDialog", false));

  // Without a directory of its own the config lies in $XDG_CONFIG_HOME, else ~/.config, and a
  // missing directory is created on the first write.
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  // Copied, because setenv may invalidate the text getenv points to; later the old pointer only
  // tells whether the variable was set.
  const std::string saved = oldXdg ? oldXdg : "";
  setenv("XDG_CONFIG_HOME", (Dir / "xdg").c_str(), 1);
  TSettingsFile fromEnvironment;
  fromEnvironment.WriteBool("Trelvik.Ini", "Settings", "ShowErrorDialog", false);
  if (oldXdg) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  EXPECT_EQ(ReadLines(Dir / "xdg" / "Trelvik.Ini"),
            (std::vector<std::string>{"[Settings]", "ShowErrorDialog=0"}));
}

TEST_F(IniFileTest, AnUnreadableSettingsFileIsNotReplaced) {
  // Root reads every file, so the write runs in a child that gives up root first.
  const std::filesystem::path ini = ConfigDir / "Trelvik.Ini";
  WriteFile(ini, "[Other]\nKeep=1\n");
  chmod(ini.c_str(), 0);
  chmod(ConfigDir.c_str(), 0777);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, since after setuid the process may no longer change it. The exit codes
    // tell the outcomes apart: 3 means root could not be given up, 4 another message, 5 no error,
    // and 0 the expected refusal.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    TSettingsFile platform(ConfigDir.string());
    try {
      platform.WriteInteger("Trelvik.Ini", "Settings", "SelectedFunction", 4);
    } catch (const EFOpenError& e) {
      // _exit leaves without the exit handlers and stream buffers inherited from the test process.
      _exit(e.Message() == "Cannot open file \"" + ini.string() + "\". Permission denied" ? 0 : 4);
    }
    _exit(5);  // the write went through
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Without root, ReadFile below needs the read permission back.
  chmod(ini.c_str(), 0644);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(ini), "[Other]\nKeep=1\n");
}

TEST_F(IniFileTest, SectionsAndKeysMatchWithoutRegardToCaseUnderAnyLocale) {
  // Under a Turkish locale the C library's tolower leaves 'I' as it is.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  if (!SetLocaleOfTheTests(LC_CTYPE, "tr_TR.UTF-8")) {
    GTEST_SKIP() << "no tr_TR.UTF-8 locale (made with localedef beside the tests)";
  }
  WriteFile(ConfigDir / "Trelvik.Ini", "[SETTINGS]\nSELECTEDFUNCTION=4\n");
  TSettingsFile platform(ConfigDir.string());
  // With that tolower, SETTINGS would become settIngs and miss settings, so the read would give
  // the default 0 instead of 4.
  const int read = platform.ReadInteger("Trelvik.Ini", "Settings", "SelectedFunction", 0);
  platform.WriteInteger("Trelvik.Ini", "Settings", "SelectedFunction", 5);
  std::setlocale(LC_CTYPE, saved.c_str());
  EXPECT_EQ(read, 4);
  // Only the value changes; the section and key keep the spelling they have in the file.
  EXPECT_EQ(ReadLines(ConfigDir / "Trelvik.Ini"),
            (std::vector<std::string>{"[SETTINGS]", "SELECTEDFUNCTION=5"}));
}

}  // namespace
}  // namespace trelvik
