#pragma once
// The dialogs the commands show: message and error boxes, the save dialog, printing and the
// About box.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace trelvik {

// Message-box buttons and results, as the commands use them.
enum class TMessageButtons { Ok };
enum class TMessageResult { Ok };

struct TSaveDialogOptions {
  std::string Filter;      // "Text files (*.txt)|*.TXT"
  std::string InitialDir;  // directory of the program file
  std::string FileName;    // proposed name
  bool OverwritePrompt = true;
  bool HideReadOnly = true;
  bool EnableSizing = true;
};

class TDialogs {
 public:
  virtual ~TDialogs() = default;

  // Modal message box; returns the button pressed.
  virtual TMessageResult ShowMessage(const std::string& Text, const std::string& Caption,
                                     TMessageButtons Buttons) = 0;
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
  // A line for whoever watches an unattended run: standard error, never a box, so the run
  // cannot wait on anyone. The same for every front end.
  virtual void ReportToConsole(const std::string& Text) {
    std::fputs((Text + "\n").c_str(), stderr);
    std::fflush(stderr);
  }
};

}  // namespace trelvik
