#include <poll.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Clock.h"
#include "base/Exceptions.h"
#include "runner/client/KernelRunner.h"
#include "runner/client/PluginImage.h"

namespace trelvik {
namespace {

using namespace runner;

[[noreturn]] void RaiseOS(const std::string& What, int Error) {
  throw EOSError(What + " failed. " + std::strerror(Error), Error);
}

// The fault record's "module+0xoffset", or empty when the record holds anything else: the
// record lies where the kernel can write, so free text in it is nobody's word.
std::string FaultPlace(const TFaultRecord& Fault) {
  const std::string where = Sanitized(Fault.Where, sizeof Fault.Where);
  const size_t plus = where.rfind("+0x");
  if (plus == std::string::npos || plus == 0 || plus + 3 == where.size()) return {};
  for (size_t i = 0; i < plus; ++i) {
    const char c = where[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-' &&
        c != '+')
      return {};
  }
  for (size_t i = plus + 3; i < where.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(where[i]))) return {};
  return where;
}

// A job's number the runner cannot guess: a reply written ahead of its request cannot match.
uint64_t NewJobId() {
  uint64_t id = 0;
  while (getrandom(&id, sizeof id, 0) != sizeof id) {
  }
  return id;
}

std::string FileNameOf(const std::string& Path) {
  return Path.substr(Path.rfind('/') + 1);
}

std::string Seconds(double Value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", Value);
  return text;
}

}  // namespace

TKernelRunner::TKernelRunner(const TRunnerData& Data, TRunnerOptions Options)
    : FData(Data), FOptions(std::move(Options)) {
  TRunnerData::TExchangeArea area;
  FSharedExchange = Data.TakeExchange(area);
  if (!FSharedExchange) area = TRunnerData::MakeExchange(Data.MaxBlocks());
  FExchangeFd = area.Fd;
  FExchange = area.Base;
  FExchangeSize = area.Size;
  // What an earlier runner left in the area says nothing about this one.
  std::memset(FExchange, 0, sizeof(TExchangeHeader));
  FCapacity = Data.MaxBlocks();
  reinterpret_cast<TExchangeHeader*>(FExchange)->Capacity = FCapacity;

  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
    const int err = errno;
    Stop();
    RaiseOS("socketpair", err);
  }
  FSocket = sv[0];

  TRunnerStart start;
  start.Path = FOptions.RunnerPath.empty() ? DefaultRunnerPath() : FOptions.RunnerPath;
  start.Args = {"--kernel", FOptions.KernelName, "--priority",
                FOptions.Priority == TCommandPriority::Idle      ? "idle"
                : FOptions.Priority == TCommandPriority::Highest ? "highest"
                                                                 : "normal"};
  if (ConfinementRequired(FOptions.Limits, !FOptions.PluginFile.empty()))
    start.Args.push_back("--require-confinement");
  int pluginFd = -1;
  if (!FOptions.PluginFile.empty()) {
    // The bytes the listing read, never the file on disk again.
    const std::shared_ptr<const TPluginImage> image = PluginImage(FOptions.PluginFile);
    pluginFd = image->Fd;
    start.Args.push_back("--plugin");
    // Loaded from its descriptor, the file is named only: the folder it lies in stays unsaid.
    start.Args.push_back(pluginFd >= 0 ? FileNameOf(FOptions.PluginFile) : FOptions.PluginFile);
    if (pluginFd >= 0) start.Args.push_back("--plugin-fd");
  }
  try {
    MakeSampleLog();
  } catch (...) {
    close(sv[1]);
    Stop();
    throw;
  }
  start.Fds = {sv[1], Data.Fd(), FExchangeFd, FLogFd, pluginFd};
  start.Label = FOptions.KernelName;
  try {
    FProcess = std::make_unique<TRunnerProcess>(std::move(start));
  } catch (...) {
    close(sv[1]);
    Stop();
    throw;
  }
  close(sv[1]);
}

void TKernelRunner::Greet() {
  // Asked once, at the first use: a runner started ahead of its turn gets ready meanwhile.
  if (FGreeted) return;
  FGreeted = true;
  TRunnerRequest hello;
  hello.Op = TOp::Hello;
  TRunnerReply reply;
  if (Exchange(hello, reply, FOptions.Limits.ValidationSeconds)) {
    if ((reply.Digit >= '0' && reply.Digit <= '9') || (reply.Digit >= 'A' && reply.Digit <= 'F'))
      FDigit = static_cast<char>(reply.Digit);
    FNote = Sanitized(reply.Reason, ReasonSize);
    CheckConfinement();
    // The runner has mapped the log by its greeting: from now on it holds it only in a job.
    if (FFailed.empty()) LendSampleLog(false);
  }
}

bool TKernelRunner::LendSampleLog(bool Lend) {
  if (FLogFd < 0) return true;
  if (ftruncate(FLogFd, Lend ? static_cast<off_t>(FLogSize) : 0) == 0) return true;
  const int err = errno;
  return GiveUp(std::string("the sample log could not be ") + (Lend ? "lent" : "taken back") +
                ": " + std::strerror(err));
}

void TKernelRunner::CheckConfinement() {
  // Before the first job, as the system reports it: the runner's word proves nothing. Its one
  // filter, or none where the system gave it none (it has said so, and a constructor cannot
  // remove a filter); never a second, and never without no-new-privileges.
  const TRunnerProcess::TConfinement state = FProcess->Confinement();
  const bool filtered = state.NoNewPrivs && state.OwnFilters == 1;
  const bool unfiltered = state.NoNewPrivs && state.OwnFilters == 0;
  if (filtered ||
      (unfiltered && !ConfinementRequired(FOptions.Limits, !FOptions.PluginFile.empty()))) {
    if (unfiltered && FNote.empty()) FNote = "runs without its seccomp filter";
    FWalls.Namespaces = state.OwnNamespaces;
    FWalls.Seccomp = filtered;
    FWalls.Landlock = FNote.find("runs without its file system rules") == std::string::npos;
    // A runner that does not say so, yet shows no namespaces of its own, is said to lack them.
    if (!state.OwnNamespaces && FNote.find("runs without its namespaces") == std::string::npos)
      FNote += (FNote.empty() ? "" : "; ") + std::string("runs without its namespaces");
    return;
  }
  FProcess->Kill();
  FDigit = '?';
  FFailed = "could not confine the kernel";
}

char TKernelRunner::Digit() {
  Greet();
  return FDigit;
}

const TKernelRunner::TWalls& TKernelRunner::Walls() {
  Greet();
  return FWalls;
}

const std::string& TKernelRunner::Note() {
  Greet();
  return FNote;
}

TKernelRunner::~TKernelRunner() {
  Stop();
}

pid_t TKernelRunner::Pid() const {
  return FProcess ? FProcess->Pid() : -1;
}

void TKernelRunner::Stop() {
  if (FProcess && !FProcess->Ended()) {
    if (FFailed.empty() && FSocket >= 0 && !FQuitSent) {
      TRunnerRequest quit;
      quit.Op = TOp::Quit;
      quit.JobId = NewJobId();
      FQuitSent = send(FSocket, &quit, sizeof quit, MSG_NOSIGNAL) == sizeof quit;
    }
    // A runner that does not end promptly after Quit is ended.
    if (FQuitSent) FProcess->Wait(-1, MonotonicSeconds() + 0.1);
    FProcess->Kill();
  }
  FProcess.reset();
  if (FSocket >= 0) close(FSocket);
  FSocket = -1;
  if (FSharedExchange) {
    FData.ReturnExchange(FExchange);
  } else {
    if (FExchange != nullptr) munmap(FExchange, FExchangeSize);
    if (FExchangeFd >= 0) close(FExchangeFd);
  }
  FSharedExchange = false;
  FExchange = nullptr;
  FExchangeFd = -1;
  if (FLog != nullptr) munmap(const_cast<unsigned char*>(FLog), FLogSize);
  if (FLogFd >= 0) close(FLogFd);
  FLog = nullptr;
  FLogFd = -1;
}

std::string TKernelRunner::DeathReason() const {
  const TRunnerEnd& end = FProcess->End();
  TFaultRecord fault;
  std::memcpy(&fault, &reinterpret_cast<const TExchangeHeader*>(FExchange)->Fault, sizeof fault);
  const std::string where = FaultPlace(fault);
  if (end.Exited) {
    if (end.Code == StartFailureExitCode && FDigit == '?')
      return "the kernel runner could not start";
    // The file holds another listing than the one the program checked.
    if (end.Code == NotFoundExitCode && FDigit == '?') return "not found in its file";
    if (end.Code == ConfineFailureExitCode && FDigit == '?') return "could not confine the kernel";
    return end.Reason();
  }
  const int signal = end.Signal;
  if (fault.Signal != static_cast<uint32_t>(signal)) return end.Reason();
  if (signal == SIGSEGV && fault.StackOverflow != 0) return "stack overflow";
  std::string reason = end.Reason();
  if (!where.empty()) reason += " at " + where;
  if (signal == SIGSYS) {
    char* name =
        seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, static_cast<int>(fault.Syscall));
    reason += " (forbidden system call " +
              (name != nullptr ? std::string(name) : std::to_string(fault.Syscall)) + ")";
    std::free(name);
  }
  return reason;
}

ssize_t TKernelRunner::Pending() const {
  char byte = 0;
  return recv(FSocket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
}

std::string TKernelRunner::TimedOutReason(double Seconds) {
  return "timed out after " + trelvik::Seconds(Seconds) + " s";
}

bool TKernelRunner::Died() {
  FProcess->Wait(-1, MonotonicSeconds() + 1);
  FProcess->Kill();
  FFailed = DeathReason();
  // A terminal's Ctrl-C goes to the whole process group, so the runner may die of it before the
  // program's own handler has asked the command to end: a runner ended by SIGINT or SIGTERM
  // while the program is asked to end is the user's cancel, not the kernel's failure.
  const TRunnerEnd& end = FProcess->End();
  if (FOptions.Cancelled && !end.Exited && (end.Signal == SIGINT || end.Signal == SIGTERM)) {
    // The same signal reaches the program at once; its handler may still be on its way.
    for (const double until = MonotonicSeconds() + 0.25;
         !FOptions.Cancelled() && MonotonicSeconds() < until;)
      usleep(2000);
    if (FOptions.Cancelled()) {
      FFailed = "cancelled";
      throw ERunnerCancelled();
    }
  }
  return false;
}

bool TKernelRunner::GiveUp(std::string Reason) {
  FProcess->Kill();
  FFailed = std::move(Reason);
  return false;
}

bool TKernelRunner::Send(TRunnerRequest& Request) {
  if (!FFailed.empty()) return false;
  Request.JobId = NewJobId();
  // Whatever waits on the socket before the request is sent was written ahead of it: an
  // answer before its question, or a second answer to the last one.
  if (Pending() > 0) return GiveUp("the kernel runner answered out of turn");
  if (send(FSocket, &Request, sizeof Request, MSG_NOSIGNAL) != sizeof Request) return Died();
  return true;
}

bool TKernelRunner::AwaitReply(const TRunnerRequest& Request, TRunnerReply& Reply, double Seconds,
                               double Budget) {
  const double now = MonotonicSeconds();
  // The job's own limit, or what is left of the kernel's, whichever ends first.
  const bool budgetFirst = Budget > 0 && Budget < now + Seconds;
  const double deadline = budgetFirst ? Budget : now + Seconds;
  for (;;) {
    switch (FProcess->Wait(FSocket, deadline, FOptions.Cancelled)) {
      case TRunnerProcess::TWait::Cancelled:
        GiveUp("cancelled");
        throw ERunnerCancelled();
      case TRunnerProcess::TWait::TimedOut:
        if (budgetFirst)
          return GiveUp("timed out after " + trelvik::Seconds(FOptions.Limits.KernelSeconds) +
                        " s of all its tests");
        return GiveUp(TimedOutReason(Seconds));
      case TRunnerProcess::TWait::Ended:
        return Died();
      case TRunnerProcess::TWait::Readable:
        break;
    }
    unsigned char buffer[sizeof(TRunnerReply) + 1];
    const ssize_t got = recv(FSocket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) return Died();
    if (static_cast<size_t>(got) != sizeof Reply)
      return GiveUp("the kernel runner answered with a message of the wrong size");
    std::memcpy(&Reply, buffer, sizeof Reply);
    if (Reply.Magic != ReplyMagic || Reply.JobId != Request.JobId || Reply.Op != Request.Op ||
        Pending() > 0)
      return GiveUp("the kernel runner answered out of turn");
    return true;
  }
}

bool TKernelRunner::Exchange(TRunnerRequest Request, TRunnerReply& Reply, double Seconds,
                             double Budget) {
  return Send(Request) && AwaitReply(Request, Reply, Seconds, Budget);
}

TCallOutcome TKernelRunner::Run(const TCallBatch& Batch) {
  Greet();
  FOutputCount = 0;
  TCallOutcome outcome;
  const size_t count = Batch.Blocks.size();
  TRunnerRequest request;
  request.Op = TOp::Validate;
  request.Source = FData.SourceOf(Batch);
  request.Count = static_cast<uint32_t>(count);
  // Every job asks for the inputs back, so no job can tell whether its inputs are watched.
  request.Flags = FlagReturnInputs;
  if (request.Source == TSource::Exchange) {
    if (count > FCapacity)
      throw Exception("A batch of " + std::to_string(count) +
                      " blocks of its own is more than the " + std::to_string(FCapacity) +
                      " the exchange area holds");
    std::memcpy(FExchange + ExchangeInputsOffset, Batch.Blocks.data(), Batch.Blocks.size_bytes());
  }
  auto* header = reinterpret_cast<TExchangeHeader*>(FExchange);
  header->Progress = 0;
  TRunnerReply reply;
  if (FKernelDeadline == 0) FKernelDeadline = MonotonicSeconds() + FOptions.Limits.KernelSeconds;
  if (!Exchange(request, reply, FOptions.Limits.ValidationSeconds, FKernelDeadline)) {
    // The blocks the runner says it finished before it died name where it failed; whatever
    // it says, a runner that died did not finish its job.
    const uint64_t progress = header->Progress;
    outcome.Done = static_cast<size_t>(std::min<uint64_t>(progress, count == 0 ? 0 : count - 1));
    outcome.Reason = FFailed;
  } else if (reply.Status == TReplyStatus::Ok) {
    outcome.Done = static_cast<size_t>(std::min<uint64_t>(reply.Done, count));
    if (outcome.Done < count) outcome.Reason = "the kernel runner stopped early";
  } else if (reply.Status == TReplyStatus::Failed) {
    outcome.Done = static_cast<size_t>(std::min<uint64_t>(reply.Done, count));
    outcome.Reason = RunnerReason(reply.Reason, ReasonSize);
  } else {
    outcome.Reason = "the kernel runner refused the job: " + Sanitized(reply.Reason, ReasonSize);
  }
  FOutputCount = count;
  return outcome;
}

std::span<const TBlockOutput> TKernelRunner::Outputs() const {
  if (FExchange == nullptr) return {};
  return {reinterpret_cast<const TBlockOutput*>(FExchange + ExchangeOutputsOffset(FCapacity)),
          FOutputCount};
}

}  // namespace trelvik
