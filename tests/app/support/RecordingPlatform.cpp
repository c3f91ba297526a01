#include "support/RecordingPlatform.h"

#include <utility>

#include "base/Exceptions.h"

namespace trelvik {

TRecordingPlatform::TRecordingPlatform(std::vector<std::string> Arguments, std::string ConfigDir,
                                       std::string ProgramFile)
    : TLinuxPlatform(std::move(Arguments), std::move(ConfigDir)),
      FProgramFile(std::move(ProgramFile)) {}

int TRecordingPlatform::MessageBox(const std::string& Text, const std::string& Caption,
                                   unsigned Buttons) {
  MessageBoxes.push_back({Text, Caption, Buttons});
  return IDOK;
}

void TRecordingPlatform::ShowErrorBox(const std::string& Message) {
  ErrorBoxes.push_back(Message);
}

std::optional<std::string> TRecordingPlatform::SaveDialog(const TSaveDialogOptions& Options) {
  SaveDialogs.push_back(Options);
  return SaveDialogAnswer;
}

void TRecordingPlatform::Print(const std::string& Title, const std::vector<std::string>& Lines,
                               const std::string& FontName, int FontSize,
                               const std::vector<int>& TabStops) {
  if (PrintError) throw Exception(*PrintError);
  PrintJobs.push_back({Title, Lines, FontName, FontSize, TabStops});
}

void TRecordingPlatform::SetCommandPriority(TCommandPriority Priority) {
  PriorityRequests.push_back(Priority);
  if (RefusedPriority && *RefusedPriority == Priority) {
    const char* name = Priority == TCommandPriority::Idle      ? "THREAD_PRIORITY_IDLE"
                       : Priority == TCommandPriority::Highest ? "THREAD_PRIORITY_HIGHEST"
                                                               : "THREAD_PRIORITY_NORMAL";
    throw EOSError(std::string("SetThreadPriority to ") + name + " failed");
  }
  TLinuxPlatform::SetCommandPriority(Priority);
}

void TRecordingPlatform::RunOnWorker(const std::function<void()>& Fn) {
  ++WorkerRuns;
  TLinuxPlatform::RunOnWorker(Fn);
}

}  // namespace trelvik
