/*
 * Captures standard error while one TConsoleDialogs object shows a message, an error box, a save
 * dialog and an about box and passes on a report line, then compares the whole text and the
 * answers given. Printing comes after the capture has ended and has to throw.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/ConsoleDialogs.h"
#include "base/Exceptions.h"

namespace trelvik {
namespace {

// Without a display every dialog writes its text to standard error and gives the default
// answer; printing has no printer.
TEST(ConsoleDialogsTest, TextGoesToStandardErrorWithTheDefaultAnswer) {
  TConsoleDialogs dialogs;
  testing::internal::CaptureStderr();
  const TMessageResult result =
      dialogs.ShowMessage("Function failed in Validate3", "Error", TMessageButtons::Ok);
  dialogs.ShowErrorBox("Cannot open file \"x\".");
  TSaveDialogOptions options;
  options.FileName = "IDCT_Results.txt";
  // The suggested name appears in the text alone: the answer is nullopt, not "IDCT_Results.txt".
  const std::optional<std::string> chosen = dialogs.SaveDialog(options);
  dialogs.ShowAboutBox();
  dialogs.ReportToConsole("K_1_a: Function failed in Validate3: differs from the reference by 2");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: Function failed in Validate3\n"
            "Error: Cannot open file \"x\".\n"
            "Save: no dialog without a display; IDCT_Results.txt not saved\n"
            "About: Product Name: Trelvik\n"
            "K_1_a: Function failed in Validate3: differs from the reference by 2\n");
  EXPECT_EQ(result, TMessageResult::Ok);
  EXPECT_EQ(chosen, std::nullopt);
  try {
    dialogs.Print("IDCT Benchmark Results", {"a\t1\t2"}, "MS Sans Serif", 8, {130, 180});
    // Reached when Print returns normally, which would otherwise let the test pass unnoticed.
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "There is no default printer currently selected");
  }
}

}  // namespace
}  // namespace trelvik
