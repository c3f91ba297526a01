/*
 * Records what the program asks of its dialogs and operating system, and gives the answers a test
 * has set beforehand. Dialog calls end in the recording vectors, while worker runs and accepted
 * priorities go on to the real system services. On Linux a worker's wait can also sample the
 * priorities of the child processes. TRecordingPlatform joins these parts into one object and
 * hands itself to TPlatform for each role.
 */
#include "support/RecordingPlatform.h"

#ifndef _WIN32
#include <sched.h>
#include <sys/resource.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <utility>

#include "base/Exceptions.h"

namespace trelvik {

// The answer is Ok whichever buttons were offered, so a path that needs another answer takes an
// override.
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
  // Thrown before the job is recorded, so a failed print leaves PrintJobs as it was.
  if (PrintError) throw Exception(*PrintError);
  PrintJobs.push_back({Title, Lines, FontName, FontSize, TabStops});
}

TTestOSServices::TTestOSServices(std::vector<std::string> Arguments, std::string ProgramFile)
    : TSystemServicesOfTheTests(std::move(Arguments)), FProgramFile(std::move(ProgramFile)) {}

void TTestOSServices::SetCommandPriority(TCommandPriority Priority) {
  // Recorded before the refusal, so a refused request is still seen. The throw comes before the
  // real call, which leaves the services' priority as it was.
  PriorityRequests.push_back(Priority);
  if (RefusedPriority && *RefusedPriority == Priority) throw EOSError(PriorityError(Priority));
  TSystemServicesOfTheTests::SetCommandPriority(Priority);
}

#ifndef _WIN32
namespace {

// The processes this one started, from every thread's list of children.
std::vector<pid_t> ChildProcesses() {
  // Linux lists children under the thread that started them, so reading the main thread's list
  // alone would miss a process started from a worker. A list that cannot be opened adds nothing.
  std::vector<pid_t> Children;
  std::error_code Error;
  for (const auto& Task : std::filesystem::directory_iterator("/proc/self/task", Error)) {
    std::ifstream List(Task.path() / "children");
    pid_t Pid = 0;
    while (List >> Pid) Children.push_back(Pid);
  }
  return Children;
}

}  // namespace

void TTestOSServices::RunOnWorker(const std::function<void()>& Fn,
                                  const std::function<void()>& Waiting) {
  ++WorkerRuns;
  if (!WatchRunners) return TSystemServicesOfTheTests::RunOnWorker(Fn, Waiting);
  // The lambda holds Waiting by reference, so it must not be kept beyond this call.
  TSystemServicesOfTheTests::RunOnWorker(Fn, [this, &Waiting] {
    for (const pid_t Pid : ChildProcesses()) {
      // A nice value of -1 is valid and is also getpriority's error return. Only an errno cleared
      // beforehand tells the two apart.
      errno = 0;
      const int Nice = getpriority(PRIO_PROCESS, static_cast<id_t>(Pid));
      const int Policy = sched_getscheduler(Pid);
      // A runner that ended between the listing and the question is no sighting.
      if (Policy >= 0 && errno == 0) SeenRunnerPriorities.push_back({Policy, Nice});
    }
    // Callers may pass an empty function, and calling one would throw bad_function_call.
    if (Waiting) Waiting();
  });
}
#else
void TTestOSServices::RunOnWorker(const std::function<void()>& Fn,
                                  const std::function<void()>& Waiting) {
  ++WorkerRuns;
  TSystemServicesOfTheTests::RunOnWorker(Fn, Waiting);
}
#endif

// Bases are built in the order the class lists them: dialogs, services, window, platform. The
// window is given the dialogs part and TPlatform refers to parts already built, so that order must
// be kept.
TRecordingPlatform::TRecordingPlatform(std::vector<std::string> Arguments, std::string ConfigDir,
                                       std::string ProgramFile)
    : TTestOSServices(std::move(Arguments), std::move(ProgramFile)),
      TRecordingWindow(static_cast<TRecordingDialogs&>(*this)),
      TPlatform(*this, *this, *this, TSettingsFile(std::move(ConfigDir))) {}

}  // namespace trelvik
