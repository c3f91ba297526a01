#pragma once
// What the commands ask of the system. TMainForm calls only this interface, so the commands run
// the same under the Qt window, headless, and in tests that record the dialogs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trelvik {

// The priority the compute of a command runs at. The commands set it (Validate All: idle,
// Benchmark All and Bench Test: highest) and nothing restores it; see RunOnWorker.
enum class TCommandPriority { Normal, Idle, Highest };

// Message-box buttons and results, as the commands use them.
inline constexpr unsigned MB_OK = 0;
inline constexpr int IDOK = 1;

struct TSaveDialogOptions {
  std::string Filter;      // "Text files (*.txt)|*.TXT"
  std::string InitialDir;  // directory of the program file
  std::string FileName;    // proposed name
  bool OverwritePrompt = true;
  bool HideReadOnly = true;
  bool EnableSizing = true;
};

// The user's short date and long time, as the run-log header shows them.
struct TDateTimeText {
  std::string ShortDate;
  std::string LongTime;
};

class TPlatform {
 public:
  virtual ~TPlatform() = default;

  // High-resolution counter: ticks and ticks per second. False when the system cannot tell.
  virtual bool QueryPerformanceCounter(int64_t& Count) = 0;
  virtual bool QueryPerformanceFrequency(int64_t& Frequency) = 0;

  // Sets the command priority. A priority the system refuses raises EOSError with
  // "SetThreadPriority to THREAD_PRIORITY_IDLE failed" (or ..._HIGHEST / ..._NORMAL) and leaves
  // the priority as it was.
  virtual void SetCommandPriority(TCommandPriority Priority) = 0;
  virtual TCommandPriority CommandPriority() const = 0;
  // Runs Fn on a fresh thread started at the command priority; the calling thread waits,
  // handling only paint events (ProcessPaintEvents), and rethrows what Fn raised. Fn must not
  // touch the window's state.
  virtual void RunOnWorker(const std::function<void()>& Fn) = 0;
  // Called repeatedly while RunOnWorker waits: the window repaints but takes no input.
  virtual void ProcessPaintEvents() {}

  // Modal message box; returns the button pressed (IDOK for MB_OK).
  virtual int MessageBox(const std::string& Text, const std::string& Caption, unsigned Buttons) = 0;
  // The general error handler's box for an error that left a command.
  virtual void ShowErrorBox(const std::string& Message) = 0;
  // The chosen path, or nothing when the user cancels.
  virtual std::optional<std::string> SaveDialog(const TSaveDialogOptions& Options) = 0;
  // Prints Lines as one job titled Title in the given font, with tab stops in points. Raises
  // an error when there is no printer.
  virtual void Print(const std::string& Title, const std::vector<std::string>& Lines,
                     const std::string& FontName, int FontSize,
                     const std::vector<int>& TabStops) = 0;
  virtual void ShowAboutBox() = 0;

  // The settings file: a bare name ("Trelvik.Ini") lies in the user's config directory. A
  // missing file, section or key, or an unreadable value, gives Default. Writing creates the
  // file and section when missing; a failed write raises an error.
  virtual int ReadInteger(const std::string& FileName, const std::string& Section,
                          const std::string& Key, int Default) = 0;
  virtual bool ReadBool(const std::string& FileName, const std::string& Section,
                        const std::string& Key, bool Default) = 0;
  virtual void WriteInteger(const std::string& FileName, const std::string& Section,
                            const std::string& Key, int Value) = 0;
  virtual void WriteBool(const std::string& FileName, const std::string& Section,
                         const std::string& Key, bool Value) = 0;

  virtual bool FileExists(const std::string& Path) = 0;
  virtual bool DeleteFile(const std::string& Path) = 0;

  // Ends the program at once with Code; the window's close step does not run. Does not return
  // in the program; a test platform records the code and returns.
  virtual void Exit(int Code) = 0;
  // Full path of the program file.
  virtual std::string ProgramFileName() = 0;
  // Command-line arguments after the program name.
  virtual std::vector<std::string> Arguments() = 0;
  // Queues Handler to run once start-up has reached the message loop (WM_POSTPROCESSING).
  virtual void PostMessage(std::function<void()> Handler) = 0;

  // The window: TMainForm::Repaint() calls RepaintWindow so the view redraws from the state.
  virtual void RepaintWindow() {}
  virtual void ShowMainWindow() {}
  virtual void EnableMainWindow(bool /*Enabled*/) {}
  // Handles the window messages that are pending (batch mode paints before its run).
  virtual void ProcessMessages() {}

  virtual TDateTimeText Now() = 0;
};

}  // namespace trelvik
