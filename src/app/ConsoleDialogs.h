#pragma once
// The dialogs without a display: each writes its text to standard error and gives the default
// answer (OK, cancel); there is no printer.

#include "app/Dialogs.h"

namespace trelvik {

class TConsoleDialogs : public TDialogs {
 public:
  // "Caption: Text"; OK.
  TMessageResult ShowMessage(const std::string& Text, const std::string& Caption,
                             TMessageButtons Buttons) override;
  // "Error: Message".
  void ShowErrorBox(const std::string& Message) override;
  // Names the proposed file as not saved; cancelled.
  std::optional<std::string> SaveDialog(const TSaveDialogOptions& Options) override;
  // Raises "There is no default printer currently selected".
  void Print(const std::string& Title, const std::vector<std::string>& Lines,
             const std::string& FontName, int FontSize, const std::vector<int>& TabStops) override;
  void ShowAboutBox() override;
};

}  // namespace trelvik
