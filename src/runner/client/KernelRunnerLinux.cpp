#include <fcntl.h>
#include <poll.h>
#include <seccomp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/Clock.h"
#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "runner/client/KernelRunner.h"

#ifndef F_SEAL_FUTURE_WRITE
#define F_SEAL_FUTURE_WRITE 0x0010
#endif

namespace trelvik {
namespace {

using namespace runner;

[[noreturn]] void RaiseOS(const std::string& What, int Error) {
  throw EOSError(What + " failed. " + std::strerror(Error), Error);
}

// Text from the runner, shown to the user: printable ASCII only, and never past its buffer.
std::string Sanitized(const char* Text, size_t Size) {
  std::string out;
  for (size_t i = 0; i < Size && Text[i] != '\0'; ++i) {
    const char c = Text[i];
    out += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return out;
}

}  // namespace

std::string SignalName(int Signal) {
  const char* abbrev = sigabbrev_np(Signal);
  return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(Signal);
}

namespace {

std::string Seconds(double Value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", Value);
  return text;
}

int HighCopy(int Fd) {
  const int copy = fcntl(Fd, F_DUPFD_CLOEXEC, 100);
  if (copy < 0) RaiseOS("fcntl", errno);
  return copy;
}

}  // namespace

int SpawnRunner(const std::string& Path, const std::vector<std::string>& Args, const int Fds[3],
                int StdoutFd, const std::string& Directory, pid_t& Pid) {
  // The runner's descriptors 3 to 5, from copies above every number they could collide with.
  std::vector<int> high;
  for (int i = 0; i < 3; ++i) high.push_back(Fds[i] >= 0 ? HighCopy(Fds[i]) : -1);
  const int highStdout = StdoutFd >= 0 ? HighCopy(StdoutFd) : -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (highStdout >= 0) posix_spawn_file_actions_adddup2(&actions, highStdout, STDOUT_FILENO);
  for (int i = 0; i < 3; ++i)
    if (high[static_cast<size_t>(i)] >= 0)
      posix_spawn_file_actions_adddup2(&actions, high[static_cast<size_t>(i)], ControlFd + i);
  posix_spawn_file_actions_addclosefrom_np(&actions, ExchangeFd + 1);
  posix_spawn_file_actions_addchdir_np(&actions, Directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> strings = {Path};
  strings.insert(strings.end(), Args.begin(), Args.end());
  std::vector<char*> argv;
  for (std::string& a : strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  // No environment: nothing of the user's (LD_PRELOAD and the like) reaches the runner.
  char* environment[] = {nullptr};
  const int rc = posix_spawn(&Pid, Path.c_str(), &actions, &attributes, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  for (int fd : high)
    if (fd >= 0) close(fd);
  if (highStdout >= 0) close(highStdout);
  return rc;
}

std::string MakeRunnerDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/trelvik-runner.XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) RaiseOS("mkdtemp", errno);
  return dir;
}

std::string CheckTimedSamples(std::span<const TsdSampleBlock> LastPass,
                              const std::vector<TSampleArray>& Reference) {
  if (LastPass.size() != Reference.size()) return "returned no samples of its timed calls";
  for (size_t I = 0; I < LastPass.size(); ++I) {
    for (size_t S = 0; S < 64; ++S) {
      const int D = int{LastPass[I][S]} - int{Reference[I][S]};
      if (D > SAMPLELIMIT || -D > SAMPLELIMIT)
        return "computed other samples while timed (data set " + std::to_string(I) + ")";
    }
  }
  return {};
}

std::string DefaultRunnerPath() {
  return ProgramDirectory(ProgramFileName()) + "/trelvik-runner";
}

TRunnerData::TRunnerData(std::span<const TTestData> Validate, std::span<const TTestData> Benchmark)
    : FValidate(Validate), FBenchmark(Benchmark) {
  FFd = memfd_create("trelvik-data", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (FFd < 0) RaiseOS("memfd_create", errno);
  TDataHeader header;
  header.ValidateCount = Validate.size();
  header.BenchmarkCount = Benchmark.size();
  const size_t size = sizeof header + (Validate.size() + Benchmark.size()) * sizeof(TTestData);
  if (ftruncate(FFd, static_cast<off_t>(size)) != 0) RaiseOS("ftruncate", errno);
  void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, FFd, 0);
  if (m == MAP_FAILED) RaiseOS("mmap", errno);
  auto* bytes = static_cast<unsigned char*>(m);
  std::memcpy(bytes, &header, sizeof header);
  if (!Validate.empty()) std::memcpy(bytes + sizeof header, Validate.data(), Validate.size_bytes());
  if (!Benchmark.empty())
    std::memcpy(bytes + sizeof header + Validate.size_bytes(), Benchmark.data(),
                Benchmark.size_bytes());
  munmap(m, size);
  // From here on nobody, the program included, can change what the runners read.
  if (fcntl(FFd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL) != 0)
    RaiseOS("fcntl(F_ADD_SEALS)", errno);
}

TRunnerData::~TRunnerData() {
  if (FFd >= 0) close(FFd);
  for (const TExchangeArea& area : FExchange) {
    if (area.Base != nullptr) munmap(area.Base, area.Size);
    if (area.Fd >= 0) close(area.Fd);
  }
}

size_t TRunnerData::MaxBlocks() const {
  return std::max({FValidate.size(), FBenchmark.size(), MinExchangeCapacity});
}

TRunnerData::TExchangeArea TRunnerData::MakeExchange(size_t MaxBlocks) {
  TExchangeArea area;
  area.Size = ExchangeSize(MaxBlocks);
  area.Fd = memfd_create("trelvik-exchange", MFD_CLOEXEC);
  if (area.Fd < 0) RaiseOS("memfd_create", errno);
  if (ftruncate(area.Fd, static_cast<off_t>(area.Size)) != 0) {
    const int err = errno;
    close(area.Fd);
    RaiseOS("ftruncate", err);
  }
  void* m = mmap(nullptr, area.Size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, area.Fd, 0);
  if (m == MAP_FAILED) {
    const int err = errno;
    close(area.Fd);
    RaiseOS("mmap", err);
  }
  area.Base = static_cast<unsigned char*>(m);
  return area;
}

bool TRunnerData::TakeExchange(TExchangeArea& Area) const {
  for (size_t i = 0; i < FExchange.size(); ++i) {
    if (FExchangeTaken[i]) continue;
    if (FExchange[i].Base == nullptr) FExchange[i] = MakeExchange(MaxBlocks());
    FExchangeTaken[i] = true;
    Area = FExchange[i];
    return true;
  }
  return false;
}

void TRunnerData::ReturnExchange(const unsigned char* Base) const {
  for (size_t i = 0; i < FExchange.size(); ++i)
    if (FExchange[i].Base == Base) FExchangeTaken[i] = false;
}

TSource TRunnerData::SourceOf(std::span<const TTestData> Blocks) const {
  if (!Blocks.empty() && Blocks.data() == FValidate.data() && Blocks.size() <= FValidate.size())
    return TSource::ValidateData;
  if (!Blocks.empty() && Blocks.data() == FBenchmark.data() && Blocks.size() <= FBenchmark.size())
    return TSource::BenchmarkData;
  return TSource::Exchange;
}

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
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) RaiseOS("socketpair", errno);
  FSocket = sv[0];

  const char* tmp = std::getenv("TMPDIR");
  std::string dir =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/trelvik-runner.XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) {
    const int err = errno;
    close(sv[1]);
    RaiseOS("mkdtemp", err);
  }
  FDirectory = dir;

  std::string path = FOptions.RunnerPath.empty() ? DefaultRunnerPath() : FOptions.RunnerPath;
  std::vector<std::string> args = {"--kernel", FOptions.KernelName, "--priority",
                                   FOptions.Priority == TCommandPriority::Idle      ? "idle"
                                   : FOptions.Priority == TCommandPriority::Highest ? "highest"
                                                                                    : "normal"};
  if (!FOptions.PluginFile.empty()) {
    args.push_back("--plugin");
    args.push_back(FOptions.PluginFile);
  }
  const int fds[3] = {sv[1], Data.Fd(), FExchangeFd};
  const int rc = SpawnRunner(path, args, fds, -1, FDirectory, FPid);
  close(sv[1]);
  if (rc != 0) {
    FPid = -1;
    Stop();
    RaiseOS("Starting the kernel runner " + path, rc);
  }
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
  }
}

char TKernelRunner::Digit() {
  Greet();
  return FDigit;
}

const std::string& TKernelRunner::Note() {
  Greet();
  return FNote;
}

TKernelRunner::~TKernelRunner() {
  Stop();
}

void TKernelRunner::Stop() {
  if (FPid > 0) {
    if (FFailed.empty() && FSocket >= 0 && !FQuitSent) {
      TRunnerRequest quit;
      quit.Op = TOp::Quit;
      quit.JobId = FNextJob++;
      FQuitSent = send(FSocket, &quit, sizeof quit, MSG_NOSIGNAL) == sizeof quit;
    }
    // A runner that does not end promptly after Quit is ended.
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 100 && FQuitSent && !ended; ++i) {
      ended = waitpid(FPid, &status, WNOHANG) == FPid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ended) {
      kill(FPid, SIGKILL);
      waitpid(FPid, &status, 0);
    }
    FPid = -1;
  }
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
  if (!FDirectory.empty()) rmdir(FDirectory.c_str());
  FDirectory.clear();
}

std::string TKernelRunner::DeathReason(int Status) const {
  TFaultRecord fault;
  std::memcpy(&fault, &reinterpret_cast<const TExchangeHeader*>(FExchange)->Fault, sizeof fault);
  const std::string where = Sanitized(fault.Where, sizeof fault.Where);
  if (WIFEXITED(Status)) {
    if (WEXITSTATUS(Status) == StartFailureExitCode && FDigit == '?')
      return "the kernel runner could not start";
    return "called exit(" + std::to_string(WEXITSTATUS(Status)) + ")";
  }
  if (!WIFSIGNALED(Status)) return "the kernel runner ended";
  const int signal = WTERMSIG(Status);
  if (fault.Signal != static_cast<uint32_t>(signal)) return "killed by " + SignalName(signal);
  if (signal == SIGSEGV && fault.StackOverflow != 0) return "stack overflow";
  std::string reason = "killed by " + SignalName(signal);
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

bool TKernelRunner::Exchange(TRunnerRequest Request, TRunnerReply& Reply, double Seconds) {
  if (!FFailed.empty()) return false;
  Request.JobId = FNextJob++;
  auto died = [&] {
    int status = 0;
    if (waitpid(FPid, &status, 0) == FPid) {
      FPid = -1;
      FFailed = DeathReason(status);
    } else {
      FFailed = "the kernel runner vanished";
    }
    return false;
  };
  auto giveUp = [&](std::string Reason) {
    kill(FPid, SIGKILL);
    int status = 0;
    waitpid(FPid, &status, 0);
    FPid = -1;
    FFailed = std::move(Reason);
    return false;
  };
  if (send(FSocket, &Request, sizeof Request, MSG_NOSIGNAL) != sizeof Request) return died();
  const double deadline = MonotonicSeconds() + Seconds;
  for (;;) {
    if (FOptions.Cancelled && FOptions.Cancelled()) {
      giveUp("cancelled");
      throw ERunnerCancelled();
    }
    if (MonotonicSeconds() >= deadline)
      return giveUp("timed out after " + trelvik::Seconds(Seconds) + " s");
    pollfd p{FSocket, POLLIN, 0};
    const int ready = poll(&p, 1, 20);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    unsigned char buffer[sizeof(TRunnerReply) + 1];
    const ssize_t got = recv(FSocket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) return died();
    if (static_cast<size_t>(got) != sizeof Reply)
      return giveUp("the kernel runner answered with a message of the wrong size");
    std::memcpy(&Reply, buffer, sizeof Reply);
    if (Reply.Magic != ReplyMagic || Reply.JobId != Request.JobId || Reply.Op != Request.Op)
      return giveUp("the kernel runner answered out of turn");
    return true;
  }
}

TCallOutcome TKernelRunner::Run(const TCallBatch& Batch) {
  Greet();
  FOutputCount = 0;
  TCallOutcome outcome;
  const size_t count = Batch.Blocks.size();
  TRunnerRequest request;
  request.Op = TOp::Validate;
  request.Source = FData.SourceOf(Batch.Blocks);
  request.Count = static_cast<uint32_t>(count);
  request.Flags = Batch.ReturnInputs ? FlagReturnInputs : 0;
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
  if (!Exchange(request, reply, FOptions.Limits.ValidationSeconds)) {
    // The blocks the runner finished before it died still count, in order.
    const uint64_t progress = header->Progress;
    outcome.Done = static_cast<size_t>(std::min<uint64_t>(progress, count));
    outcome.Reason = FFailed;
  } else if (reply.Status == TReplyStatus::Ok) {
    outcome.Done = static_cast<size_t>(std::min<uint64_t>(reply.Done, count));
    if (outcome.Done < count) outcome.Reason = "the kernel runner stopped early";
  } else if (reply.Status == TReplyStatus::Failed) {
    outcome.Done = static_cast<size_t>(std::min<uint64_t>(reply.Done, count));
    outcome.Reason = Sanitized(reply.Reason, ReasonSize);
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

TTimingOutcome TKernelRunner::Time() {
  Greet();
  TTimingOutcome outcome;
  TRunnerRequest request;
  request.Op = TOp::Time;
  TRunnerReply reply;
  const double start = MonotonicSeconds();
  const bool answered = Exchange(request, reply, FOptions.Limits.TimingSeconds);
  const double wall = MonotonicSeconds() - start;
  if (!answered) {
    outcome.Reason = FFailed;
    return outcome;
  }
  if (reply.Status != TReplyStatus::Ok) {
    outcome.Reason = Sanitized(reply.Reason, ReasonSize);
    if (reply.Status == TReplyStatus::BadRequest)
      outcome.Reason = "the kernel runner refused the job: " + outcome.Reason;
    return outcome;
  }
  const size_t sets = FData.Benchmark().size();
  const double ticks = static_cast<double>(reply.Ticks[0]) + static_cast<double>(reply.Ticks[1]);
  const double wallTicks = wall * static_cast<double>(MonotonicFrequency);
  // The runs took place inside the job the program timed: together they cannot take longer
  // than it, nor much less (what lies around them is a few messages and two buffer clears).
  const double slack = std::max(0.05 * wallTicks, 0.02 * static_cast<double>(MonotonicFrequency));
  if (reply.Done != sets || reply.Ticks[0] < 0 || reply.Ticks[1] < 0 || ticks > wallTicks ||
      ticks < wallTicks - slack) {
    outcome.Reason = "reported a time the program did not see";
    return outcome;
  }
  outcome.Ok = true;
  outcome.Ticks[0] = reply.Ticks[0];
  outcome.Ticks[1] = reply.Ticks[1];
  outcome.Sample1 = static_cast<uint8_t>(reply.Sample1);
  outcome.LastPass = {
      reinterpret_cast<const TsdSampleBlock*>(FExchange + ExchangeOutputsOffset(FCapacity)), sets};
  return outcome;
}

}  // namespace trelvik
