#include "app/BatchMode.h"

#include "app/MainUnit.h"
#include "base/AsciiCase.h"

namespace trelvik {

bool FindCmdLineSwitch(const std::vector<std::string>& Arguments, char Switch) {
  const char wanted = AsciiUpperCase(Switch);
  for (const auto& argument : Arguments) {
    if (argument.size() == 2 && (argument[0] == '-' || argument[0] == '/') &&
        AsciiUpperCase(argument[1]) == wanted)
      return true;
  }
  return false;
}

void TMainForm::WMPOSTPROCESSING(unsigned /*Msg*/) {
  const std::vector<std::string> arguments = FPlatform.OS().Arguments();
  if (FindCmdLineSwitch(arguments, 'C')) {
    // The result of a deletion is ignored: a log that stays is simply appended to.
    if (FPlatform.OS().FileExists(FValidationFileName))
      FPlatform.OS().RemoveFile(FValidationFileName);
    if (FPlatform.OS().FileExists(FBenchmarkFileName))
      FPlatform.OS().RemoveFile(FBenchmarkFileName);
  }
  const bool benchmark = FindCmdLineSwitch(arguments, 'B');
  const bool validate = !benchmark && FindCmdLineSwitch(arguments, 'V');
  if (!benchmark && !validate) return;
  FPlatform.Window().ShowMainWindow();
  FPlatform.Window().EnableMainWindow(false);
  FPlatform.Window().ProcessMessages();
  FPlatform.Window().EnableMainWindow(true);
  if (benchmark) {
    BenchmarkAllButtonClick(&BenchmarkAllButton);
  } else {
    ValidateAllButtonClick(&ValidateAllButton);
  }
  // Straight out: the close step (and with it the settings file) is skipped.
  FPlatform.OS().Exit(0);
}

}  // namespace trelvik
