#pragma once
// One runner process as the program holds it, for a job runner and a lister alike: started in
// an empty private folder with no environment and only the handles it is given, its standard
// output and error drained into the program's standard error while the program waits for it,
// given a deadline, killed and reaped, and told apart by how it ended as the system (waitid;
// GetExitCodeProcess on Windows) reports it, never by what it says.

#include <sys/types.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "runner/client/RunnerSystem.h"

namespace trelvik {

struct TRunnerStart {
  std::string Path;  // the runner executable
  std::vector<std::string> Args;
  // Become the runner's descriptors 3 to 7 (NoHandle: none); on Windows, handles the runner is
  // given and told of on its command line.
  std::array<TNativeHandle, 5> Handles{NoHandle, NoHandle, NoHandle, NoHandle, NoHandle};
  std::string Label;  // put before each line of its output: the kernel or file
};

// How a runner ended, as the system reports it.
struct TRunnerEnd {
  bool Exited = false;  // ended by exit(Code); else killed by Signal
  int Code = 0;
  int Signal = 0;
  // "called exit(3)", "killed by SIGSEGV".
  std::string Reason() const;
};

// What a runner may write to its standard output and error, in all, before the rest is cut.
inline constexpr size_t RunnerOutputLimit = 16 * 1024;

class TRunnerProcess {
 public:
  // Raises EOSError when the runner cannot be started.
  explicit TRunnerProcess(TRunnerStart Start);
  // Kills a runner still running, reaps it, shows the rest of its output, removes its folder.
  ~TRunnerProcess();
  TRunnerProcess(const TRunnerProcess&) = delete;
  TRunnerProcess& operator=(const TRunnerProcess&) = delete;

  pid_t Pid() const { return FPid; }
#ifdef _WIN32
  // The process, and the events of its timed runs' stops: it sets Stopped and waits for Go.
  void* Process() const {
    return FProcess;
  }
  void* StoppedEvent() const {
    return FStopped;
  }
  void* GoEvent() const {
    return FGo;
  }
#endif

  enum class TWait { Readable, Ended, TimedOut, Cancelled };
  // Waits until Channel has something to read (or is closed), the runner ends, Deadline (in
  // MonotonicSeconds) passes or Cancelled (asked every 20 ms) says so, draining the runner's
  // output meanwhile, so a full pipe never holds it up. NoHandle waits for the end alone.
  TWait Wait(TNativeHandle Channel, double Deadline, const std::function<bool()>& Cancelled = {});
  // Whether the runner has ended (it is reaped then); does not wait.
  bool Ended();
  // Ends the runner (SIGKILL) unless it has ended already, and reaps it.
  void Kill();
  // The runner's confinement as the system reports it (/proc/<pid>/status), for a runner that
  // waits for the program: its seccomp filters beyond the program's own (-1 when they could
  // not be read, or seccomp is not in filter mode with filters of the runner's) and whether
  // it has no-new-privileges set.
  // And whether it lives in a user and mount namespace of its own with a root of its own
  // (/proc/<pid>/ns and /proc/<pid>/root).
  // On Windows: whether it lives in the job object the program made for it, with the job's
  // limits in place (QueryInformationJobObject, IsProcessInJob).
  struct TConfinement {
    int OwnFilters = -1;
    bool NoNewPrivs = false;
    bool OwnNamespaces = false;
    bool JobObject = false;
  };
  TConfinement Confinement() const;
  // How it ended; valid once Ended() or after Kill().
  const TRunnerEnd& End() const {
    return FEnd;
  }

 private:
  void Drain();
  void TakeOutput(const char* Bytes, size_t Size);
  void ShowLine(const std::string& Line);
  void FinishOutput();

  std::string FLabel;
  std::string FDirectory;
  pid_t FPid = -1;
#ifdef _WIN32
  void* FProcess = nullptr;
  void* FJob = nullptr;  // kills the runner when the program lets go of it, however it ends
  void* FStopped = nullptr;
  void* FGo = nullptr;
  void* FOutput = nullptr;  // the read end of the runner's standard output and error
#else
  int FPidFd = -1;
  int FOutput = -1;  // the read end of the runner's standard output and error
#endif
  bool FReaped = false;
  TRunnerEnd FEnd;
  std::string FPartial;  // an unfinished line of output
  size_t FOutputTaken = 0;
  bool FOutputCut = false;
};

// Removes the empty private folders in Folder that runners of a program no longer running left
// (a program killed before it could remove them); the program does so before its first runner.
void RemoveStaleRunnerDirectories(const std::string& Folder);

// "SIGSEGV" for SIGSEGV; on Windows, the exception's name ("access violation").
std::string SignalName(int Signal);

// Where the program's runner lies: "trelvik-runner" ("trelvik-runner.exe") beside the program
// file.
std::string DefaultRunnerPath();

}  // namespace trelvik
