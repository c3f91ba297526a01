/*
 * Answers each dialog at once without waiting for input, so a run without a display cannot hang on
 * a question. Text goes to standard error, which keeps it apart from the run block on standard
 * output.
 */
#include "app/ConsoleDialogs.h"

#include <iostream>

#include "base/Exceptions.h"

namespace trelvik {

TMessageResult TConsoleDialogs::ShowMessage(const std::string& Text, const std::string& Caption,
                                            TMessageButtons /*Buttons*/) {
  std::cerr << Caption << ": " << Text << std::endl;
  return TMessageResult::Ok;
}

void TConsoleDialogs::ShowErrorBox(const std::string& Message) {
  std::cerr << "Error: " << Message << std::endl;
}

std::optional<std::string> TConsoleDialogs::SaveDialog(const TSaveDialogOptions& Options) {
  // The empty result is the same answer as a user's cancel.
  std::cerr << "Save: no dialog without a display; " << Options.FileName << " not saved"
            << std::endl;
  return std::nullopt;
}

void TConsoleDialogs::Print(const std::string& /*Title*/, const std::vector<std::string>& /*Lines*/,
                            const std::string& /*FontName*/, int /*FontSize*/,
                            const std::vector<int>& /*TabStops*/) {
  // Raising, rather than returning, keeps a caller from taking the job as printed.
  throw Exception("There is no default printer currently selected");
}

void TConsoleDialogs::ShowAboutBox() {
  std::cerr << "About: Product Name: Trelvik" << std::endl;
}

}  // namespace trelvik
