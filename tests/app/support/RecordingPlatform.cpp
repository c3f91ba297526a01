/*
 * Stands in for the user and the system in tests: each call is stored in a public list or counter,
 * and the answers come from fields the test sets beforehand. The operating system part records a
 * request and then passes it on to the real Linux service.
 */
#include "support/RecordingPlatform.h"

#include <utility>

#include "base/Exceptions.h"

namespace trelvik {

TMessageResult TRecordingDialogs::ShowMessage(const std::string& Text, const std::string& Caption,
                                              TMessageButtons Buttons) {
  MessageBoxes.push_back({Text, Caption, Buttons});
  return TMessageResult::Ok;
}

void TRecordingDialogs::ShowErrorBox(const std::string& Message) {
  ErrorBoxes.push_back(Message);
}

std::optional<std::string> TRecordingDialogs::SaveDialog(const TSaveDialogOptions& Options) {
  SaveDialogs.push_back(Options);
  return SaveDialogAnswer;
}

void TRecordingDialogs::Print(const std::string& Title, const std::vector<std::string>& Lines,
                              const std::string& FontName, int FontSize,
                              const std::vector<int>& TabStops) {
  // Raised before the job is stored, so a failed print leaves no entry in PrintJobs.
  if (PrintError) throw Exception(*PrintError);
  PrintJobs.push_back({Title, Lines, FontName, FontSize, TabStops});
}

TTestOSServices::TTestOSServices(std::vector<std::string> Arguments, std::string ProgramFile)
    : TLinuxOSServices(std::move(Arguments)), FProgramFile(std::move(ProgramFile)) {}

void TTestOSServices::SetCommandPriority(TCommandPriority Priority) {
  // Recorded before the refusal is checked, so refused requests are listed too. Those never reach
  // the real service.
  PriorityRequests.push_back(Priority);
  if (RefusedPriority && *RefusedPriority == Priority) throw EOSError(PriorityError(Priority));
  TLinuxOSServices::SetCommandPriority(Priority);
}

void TTestOSServices::RunOnWorker(const std::function<void()>& Fn,
                                  const std::function<void()>& Waiting) {
  ++WorkerRuns;
  TLinuxOSServices::RunOnWorker(Fn, Waiting);
}

// TPlatform is the last base and is handed the other three, which are already constructed by then.
TRecordingPlatform::TRecordingPlatform(std::vector<std::string> Arguments, std::string ConfigDir,
                                       std::string ProgramFile)
    : TTestOSServices(std::move(Arguments), std::move(ProgramFile)),
      TRecordingWindow(static_cast<TRecordingDialogs&>(*this)),
      TPlatform(*this, *this, *this, TSettingsFile(std::move(ConfigDir))) {}

}  // namespace trelvik
