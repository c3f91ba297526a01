#pragma once
// The platform on Linux, for everything that needs no display. Dialogs write their text to
// standard error and give the default answer; the Qt window subclasses this for the rest.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/Platform.h"

namespace trelvik {

class TLinuxPlatform : public TPlatform {
 public:
  // Arguments are the command-line arguments after the program name. ConfigDir is where bare
  // settings-file names resolve; empty means $XDG_CONFIG_HOME, else ~/.config.
  explicit TLinuxPlatform(std::vector<std::string> Arguments = {}, std::string ConfigDir = {});

  // CLOCK_MONOTONIC_RAW in nanoseconds; the frequency is 1,000,000,000.
  bool QueryPerformanceCounter(int64_t& Count) override;
  bool QueryPerformanceFrequency(int64_t& Frequency) override;

  // Idle is SCHED_IDLE; highest is nice -5 where permitted, else the nice the process has.
  // The change is tried on a probe thread, so a refusal is raised here, before any work.
  void SetCommandPriority(TCommandPriority Priority) override;
  TCommandPriority CommandPriority() const override { return FPriority; }
  void RunOnWorker(const std::function<void()>& Fn) override;

  int MessageBox(const std::string& Text, const std::string& Caption, unsigned Buttons) override;
  void ShowErrorBox(const std::string& Message) override;
  std::optional<std::string> SaveDialog(const TSaveDialogOptions& Options) override;
  void Print(const std::string& Title, const std::vector<std::string>& Lines,
             const std::string& FontName, int FontSize, const std::vector<int>& TabStops) override;
  void ShowAboutBox() override;

  int ReadInteger(const std::string& FileName, const std::string& Section, const std::string& Key,
                  int Default) override;
  bool ReadBool(const std::string& FileName, const std::string& Section, const std::string& Key,
                bool Default) override;
  void WriteInteger(const std::string& FileName, const std::string& Section, const std::string& Key,
                    int Value) override;
  void WriteBool(const std::string& FileName, const std::string& Section, const std::string& Key,
                 bool Value) override;

  bool FileExists(const std::string& Path) override;
  bool DeleteFile(const std::string& Path) override;

  void Exit(int Code) override;
  std::string ProgramFileName() override;
  std::vector<std::string> Arguments() override { return FArguments; }
  void PostMessage(std::function<void()> Handler) override;
  // Runs the posted handlers in order (the headless program's message loop).
  void ProcessPostedMessages();

  TDateTimeText Now() override;

  // Where a settings-file name resolves: a name with a slash as it stands, a bare name in the
  // config directory.
  std::string SettingsPath(const std::string& FileName) const;

 protected:
  TCommandPriority FPriority = TCommandPriority::Normal;

 private:
  std::vector<std::string> FArguments;
  std::string FConfigDir;
  std::deque<std::function<void()>> FPosted;
};

// Applies Priority to the calling thread; false when the system refuses. Highest falls back to
// nice 0, then to the thread's own nice, when raising is not permitted.
bool ApplyThreadPriority(TCommandPriority Priority);

// Reads an INI value as the settings file does: decimal, or hexadecimal after "$" or "0x";
// false when the text is not such a number in the int range.
bool ParseIniInteger(const std::string& Text, int& Value);

}  // namespace trelvik
