#pragma once
// Shared by the service's tests: records of made-up machines, a service on a free loopback
// port in this process, the real trelvik-server as a child process, and a PostgreSQL cluster
// of the test's own (initdb and postgres in a temporary folder, a Unix socket there, no TCP).

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "results/ResultsFile.h"
#include "server/Service.h"
#include "server/Store.h"

namespace trelvik {

class TServerTempDir {
 public:
  explicit TServerTempDir(const std::string& Name);
  ~TServerTempDir();
  std::string File(const std::string& Name) const { return (FPath / Name).string(); }
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

// The data file hash the made-up records name, and one the server does not know.
inline const std::string KnownDataSha = std::string(64, 'd');
inline const std::string OtherDataSha = std::string(64, 'e');

// One machine's records: a validation, a conformance run and a checked timing of the reference
// and of Kernel, all of one program version. Samples are ReferenceNs and KernelNs plus a small
// spread; Seq makes each record distinct.
struct TFixtureMachine {
  std::string Host, Brand, Target;
  uint32_t Signature = 0x906a3;
  int Cores = 8;
};
TRunResult FixtureRun(const TFixtureMachine& M, const std::string& Kind, int Seq);
TKernelResult FixtureKernel(const std::string& Name, double Ns, bool Checked);
// A checked timing of Kernels, a passing validation and a passing conformance of Names.
TRunResult TimingRun(const TFixtureMachine& M, int Seq, std::vector<TKernelResult> Kernels);
TRunResult ValidationRun(const TFixtureMachine& M, int Seq, const std::vector<std::string>& Names);
TRunResult ConformanceRun(const TFixtureMachine& M, int Seq, const std::vector<std::string>& Names);
// The record's lines as one upload body.
std::string Body(const std::vector<TRunResult>& Runs);

// The service of this process on 127.0.0.1, port 0.
class TRunningService {
 public:
  TRunningService(const std::string& Database, TServiceConfig Config = {},
                  TDatabaseOptions Options = {});
  ~TRunningService();
  TStore& Store() { return *FStore; }
  const std::string& Url() const { return FUrl; }
  int Port() const;

 private:
  std::unique_ptr<TStore> FStore;
  std::unique_ptr<TService> FService;
  std::string FUrl;
  std::thread FThread;
};

struct THttpAnswer {
  int Status = 0;  // 0: no answer (the connection failed)
  std::string Body;
};
THttpAnswer Post(const std::string& Url, const std::string& Path, const std::string& Body,
                 const std::string& Token, bool Chunked = false);
THttpAnswer Get(const std::string& Url, const std::string& Path);

// trelvik-server as a child process; its standard error goes to a file.
class TServerProcess {
 public:
  explicit TServerProcess(const std::vector<std::string>& Args, const std::string& ErrFile = "");
  ~TServerProcess();
  // Reads standard output until "listening on URL"; empty when the process ended first.
  std::string WaitForUrl();
  void Kill(int Signal);
  int Wait();  // the exit status as waitpid gives it
  pid_t Pid() const { return FPid; }

 private:
  pid_t FPid = -1;
  int FOut = -1;
};

// A command run to its end through the shell, no standard input: exit code, output, errors.
struct TToolRun {
  int Exit = -1;
  std::string Out, Err;
};
TToolRun RunShell(const std::string& Command, const TServerTempDir& Dir);
// trelvik-server with Args.
TToolRun RunServerTool(const std::vector<std::string>& Args);

// A PostgreSQL cluster for the whole test program, started on first use; each call of
// NewDatabase makes a fresh database in it. Unavailable() says why there is none.
class TPostgres {
 public:
  static TPostgres& Get();
  bool Available() const { return FPid > 0; }
  const std::string& Unavailable() const { return FWhy; }
  std::string NewDatabase();  // a postgresql:// URL
  // Stops the cluster (a fast shutdown, which ends every connection) and starts it again;
  // false when it does not come back.
  bool Restart();
  ~TPostgres();

 private:
  TPostgres();
  bool Start();
  void Watch();
  std::string FDir, FBin, FWhy;
  pid_t FPid = -1;
  int FCount = 0;
};

// The backends a test runs on: "sqlite" always, "postgresql" when a cluster can be started.
std::vector<std::string> Backends();
// A fresh database of that backend in Dir.
std::string NewDatabase(const std::string& Backend, const TServerTempDir& Dir);

}  // namespace trelvik
