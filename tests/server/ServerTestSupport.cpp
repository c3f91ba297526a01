/*
 * Gives the server tests their input and their surroundings: made-up run records, HTTP calls, a
 * service in this process or as a child, and a PostgreSQL cluster. The record builders all start
 * from FixtureRun, Body joins their records into an upload, and Post sends it to the URL of a
 * running service. Servers listen on a port chosen at start, so a test must get the URL from the
 * object before it sends anything. Destructors stop the threads and processes and remove the
 * folders, while the cluster is shared by the whole test program and lives until its end.
 */
#include "ServerTestSupport.h"

#include <fcntl.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

namespace trelvik {

namespace fs = std::filesystem;

// The process id keeps test programs that run side by side apart. Within one process two live
// objects must not share a Name, because the second would empty the first one's folder.
TServerTempDir::TServerTempDir(const std::string& Name)
    : FPath(fs::temp_directory_path() /
            ("trelvik-server-" + Name + "-" + std::to_string(getpid()))) {
  fs::remove_all(FPath);
  fs::create_directories(FPath);
}

TServerTempDir::~TServerTempDir() {
  // With an error code remove_all reports failure without throwing; an exception leaving a
  // destructor would end the program.
  std::error_code Ignored;
  fs::remove_all(FPath, Ignored);
}

TKernelResult FixtureKernel(const std::string& Name, double Ns, bool Checked) {
  TKernelResult K;
  K.Name = Name;
  K.Digit = "0";
  K.Passed = true;
  TTimingRecord T;
  // The figures below follow from these ten samples. For Ns = 10 they run from 10.00 to 10.18 in
  // steps of 0.02; the median lies between 10.08 and 10.10, at 10.09, and the median deviation
  // from it is 0.05.
  for (int I = 0; I < 10; ++I) T.NsPerBlock.push_back(Ns * (1 + 0.002 * I));
  T.MedianNs = Ns * 1.009;
  T.MadNs = Ns * 0.005;
  // The interval runs from the second smallest sample to the second largest. For ten samples that
  // covers the median with probability 1 - 22/1024 = 0.978515625.
  T.IntervalLow = Ns * 1.002;
  T.IntervalHigh = Ns * 1.016;
  T.IntervalCoverage = 0.978515625;
  // Every fixture kernel gets rank 1, however its time compares with the others.
  T.Rank = 1;
  K.Timing = T;
  if (Checked) K.TimingChecks = TTimingChecks{true, true, 1375};
  return K;
}

TRunResult FixtureRun(const TFixtureMachine& M, const std::string& Kind, int Seq) {
  TRunResult Run;
  Run.Kind = Kind;
  char Time[32];
  // One step of Seq is one second, the hour stays 10, and the day moves on after 3600 steps: Seq
  // 3725 gives day 02 at 10:02:05.
  std::snprintf(Time, sizeof Time, "2026-12-%02dT10:%02d:%02dZ", 1 + Seq / 3600 % 28, Seq / 60 % 60,
                Seq % 60);
  Run.Time = Time;
  Run.Program = {"trelvik", "0.6.0", {"GCC12.2.0", "R- Q- O+", "-O2", "RelWithDebInfo"}};
  Run.Machine.HostName = M.Host;
  Run.Machine.Cpu.Vendor = "Intel";
  Run.Machine.Cpu.VendorId = "GenuineIntel";
  Run.Machine.Cpu.Family = 6;
  Run.Machine.Cpu.Model = 154;
  Run.Machine.Cpu.Signature = M.Signature;
  Run.Machine.Cpu.Brand = M.Brand;
  Run.Machine.Cpu.Target = M.Target;
  Run.Machine.Cpu.LogicalCpus = M.Cores * 2;
  Run.Machine.Cpu.Cores = M.Cores;
  Run.Machine.Cpu.Packages = 1;
  Run.Machine.Cpu.ClockMHz = 3000;
  Run.Machine.OS = "Debian GNU/Linux 12";
  Run.Machine.KernelVersion = "6.1.0";
  Run.Machine.Architecture = "x86_64";
  Run.DataFiles = {{"IDCTBenchmarkData.txt", 1000, KnownDataSha, 10}};
  return Run;
}

TRunResult TimingRun(const TFixtureMachine& M, int Seq, std::vector<TKernelResult> Kernels) {
  TRunResult Run = FixtureRun(M, "measurement", Seq);
  Run.Kernels = std::move(Kernels);
  Run.Timing = TTimingSummary{10, 0.05, "unknown", std::nullopt, {}, {}};
  return Run;
}

TRunResult ValidationRun(const TFixtureMachine& M, int Seq, const std::vector<std::string>& Names) {
  TRunResult Run = FixtureRun(M, "validation", Seq);
  for (const std::string& N : Names) {
    TKernelResult K;
    K.Name = N;
    K.Digit = "0";
    K.Passed = true;
    Run.Kernels.push_back(K);
  }
  return Run;
}

// The kind is "measurement", as for a timing run; what sets this run apart is that its kernels
// carry Conformance and no Timing.
TRunResult ConformanceRun(const TFixtureMachine& M, int Seq,
                          const std::vector<std::string>& Names) {
  TRunResult Run = FixtureRun(M, "measurement", Seq);
  for (const std::string& N : Names) {
    TKernelResult K;
    K.Name = N;
    K.Digit = "0";
    K.Conformance = TConformanceRecord{1, 100000, 0, 0, true, std::nullopt, std::nullopt};
    Run.Kernels.push_back(K);
  }
  return Run;
}

std::string Body(const std::vector<TRunResult>& Runs) {
  std::string B;
  // Every record ends with a line end, the last one too, so bodies can be joined; no runs give an
  // empty body.
  for (const TRunResult& R : Runs) B += ToJson(R) + "\n";
  return B;
}

TRunningService::TRunningService(const std::string& Database, TServiceConfig Config,
                                 TDatabaseOptions Options)
    : FStore(std::make_unique<TStore>(Database, Options)) {
  Config.Host = "127.0.0.1";
  Config.Port = 0;
  // A thread count of 16 is brought down to 4, and any other count is kept as the test gave it.
  if (Config.Threads == 16) Config.Threads = 4;
  FService = std::make_unique<TService>(*FStore, Config);
  // Bind comes before the thread starts, so the URL with the real port is known when the
  // constructor returns.
  FUrl = FService->Bind();
  FThread = std::thread([this] { FService->Run(); });
}

TRunningService::~TRunningService() {
  // Stop makes Run return, and only then can the join end. The members then go in reverse order,
  // the service before the store it refers to.
  FService->Stop();
  FThread.join();
}

int TRunningService::Port() const {
  // The last colon is the one before the port, as the scheme has a colon of its own.
  return std::stoi(FUrl.substr(FUrl.rfind(':') + 1));
}

namespace {

httplib::Client Client(const std::string& Url) {
  httplib::Client C(Url);
  // The time limits turn a server that hangs into a failed request instead of a test that never
  // ends.
  C.set_read_timeout(20);
  C.set_connection_timeout(5);
  return C;
}

THttpAnswer From(const httplib::Result& R) {
  if (!R) return {};
  return {R->status, R->body};
}

}  // namespace

THttpAnswer Post(const std::string& Url, const std::string& Path, const std::string& Body,
                 const std::string& Token, bool Chunked) {
  httplib::Client C = Client(Url);
  httplib::Headers Headers;
  // An empty token sends no Authorization header at all, which is how a test uploads without one.
  if (!Token.empty()) Headers.emplace("Authorization", "Bearer " + Token);
  if (!Chunked) return From(C.Post(Path, Headers, Body, "application/x-ndjson"));
  // Without a length httplib sends the body in chunks, as a stream would.
  return From(C.Post(
      Path, Headers,
      [&Body](size_t Offset, httplib::DataSink& Sink) {
        // httplib calls this with the offset reached so far until done is called. A body of 150000
        // bytes goes out as 65536, 65536 and 18928 bytes.
        if (Offset >= Body.size()) {
          Sink.done();
          return true;
        }
        const size_t N = std::min<size_t>(64 * 1024, Body.size() - Offset);
        return Sink.write(Body.data() + Offset, N);
      },
      "application/x-ndjson"));
}

THttpAnswer Get(const std::string& Url, const std::string& Path) {
  httplib::Client C = Client(Url);
  return From(C.Get(Path));
}

TServerProcess::TServerProcess(const std::vector<std::string>& Args, const std::string& ErrFile) {
  int Pipe[2];
  // Close-on-exec keeps the pipe's own descriptors out of the server; the copy that dup2 puts on
  // descriptor 1 stays open. If the pipe fails, FPid stays -1 and the other methods find no
  // process.
  if (pipe2(Pipe, O_CLOEXEC) != 0) return;
  FPid = fork();
  if (FPid == 0) {
    dup2(Pipe[1], 1);
    if (!ErrFile.empty()) {
      const int Err = open(ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (Err >= 0) dup2(Err, 2);
    }
    std::vector<char*> Argv;
    std::string Program = TRELVIK_SERVER_TOOL;
    Argv.push_back(Program.data());
    // execv wants writable strings, so the arguments are copied, and the copies must live until
    // the call.
    std::vector<std::string> Copy = Args;
    for (std::string& A : Copy) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    execv(Argv[0], Argv.data());
    // Reached only if execv fails. _exit leaves without running the test program's exit handlers a
    // second time in the child.
    _exit(127);
  }
  // The parent must give up its write end, or WaitForUrl would never see the end of output when
  // the server dies.
  close(Pipe[1]);
  FOut = Pipe[0];
}

TServerProcess::~TServerProcess() {
  if (FPid > 0) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  if (FOut >= 0) close(FOut);
}

// Output may arrive in pieces, so it is collected until the whole line is there. It waits at most
// about 20 seconds, in steps of 200 ms, and gives an empty string on timeout or end of output.
std::string TServerProcess::WaitForUrl() {
  std::string Text;
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < Until) {
    pollfd P{FOut, POLLIN, 0};
    if (poll(&P, 1, 200) <= 0) continue;
    char Buffer[256];
    const ssize_t N = read(FOut, Buffer, sizeof Buffer);
    if (N <= 0) return "";
    Text.append(Buffer, static_cast<size_t>(N));
    const size_t At = Text.find("listening on ");
    const size_t End = At == std::string::npos ? At : Text.find('\n', At);
    // 13 is the length of "listening on ", and the URL is the rest of that line.
    if (End != std::string::npos) return Text.substr(At + 13, End - At - 13);
  }
  return "";
}

void TServerProcess::Kill(int Signal) {
  if (FPid > 0) kill(FPid, Signal);
}

int TServerProcess::Wait() {
  int Status = -1;
  // Once the child is reaped its id may be given to another process, so FPid is cleared and
  // neither Kill nor the destructor signals it again. Without a child the result is -1.
  if (FPid > 0 && waitpid(FPid, &Status, 0) == FPid) FPid = -1;
  return Status;
}

TToolRun RunShell(const std::string& Command, const TServerTempDir& Dir) {
  // Each call overwrites the files out and err in Dir, so a test must not use these names for its
  // own files.
  const int Status = std::system(
      (Command + " >'" + Dir.File("out") + "' 2>'" + Dir.File("err") + "' </dev/null").c_str());
  TToolRun R;
  R.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  std::stringstream O, E;
  // An empty file sets the fail bit on the stream, but str() still gives the empty text that is
  // wanted.
  O << std::ifstream(Dir.File("out")).rdbuf();
  E << std::ifstream(Dir.File("err")).rdbuf();
  R.Out = O.str();
  R.Err = E.str();
  return R;
}

TToolRun RunServerTool(const std::vector<std::string>& Args) {
  TServerTempDir Dir("tool-run");
  std::string Command = TRELVIK_SERVER_TOOL;
  // The single quotes keep the shell from reading the & and ? of a PostgreSQL URL; an argument
  // must not contain a single quote itself.
  for (const std::string& A : Args) Command += " '" + A + "'";
  return RunShell(Command, Dir);
}

// --- PostgreSQL ---

namespace {

std::string PostgresBin() {
  std::error_code Ignored;
  // Each installed version has a folder here, and the first one found with initdb is taken, in no
  // fixed order. With the error code a missing folder gives an empty loop and no exception.
  for (const auto& Entry : fs::directory_iterator("/usr/lib/postgresql", Ignored))
    if (fs::exists(Entry.path() / "bin" / "initdb")) return (Entry.path() / "bin").string();
  return "";
}

// Runs Argv as the postgres user when this is root (initdb and postgres refuse root).
pid_t Spawn(const std::vector<std::string>& Argv, const std::string& Log, bool AsPostgres) {
  const pid_t Pid = fork();
  if (Pid != 0) return Pid;
  const int Fd = open(Log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (Fd >= 0) {
    dup2(Fd, 1);
    dup2(Fd, 2);
  }
  std::vector<std::string> Full;
  if (AsPostgres)
    Full = {"/usr/bin/setpriv", "--reuid=postgres", "--regid=postgres", "--init-groups"};
  Full.insert(Full.end(), Argv.begin(), Argv.end());
  std::vector<char*> C;
  for (std::string& A : Full) C.push_back(A.data());
  C.push_back(nullptr);
  execv(C[0], C.data());
  _exit(127);
}

int Finish(pid_t Pid) {
  int Status = 0;
  waitpid(Pid, &Status, 0);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

}  // namespace

TPostgres& TPostgres::Get() {
  // Made on the first call and destroyed at program exit, so tests that never ask for PostgreSQL
  // do not pay for initdb.
  static TPostgres Cluster;
  return Cluster;
}

// Each early return leaves the reason in FWhy and FPid at -1, which is what Available tests.
TPostgres::TPostgres() {
  const std::string Bin = PostgresBin();
  if (Bin.empty()) {
    FWhy = "PostgreSQL is not installed (apt-get install postgresql)";
    return;
  }
  const bool Root = geteuid() == 0;
  const passwd* User = getpwnam("postgres");
  if (Root && !User) {
    FWhy = "no postgres user to run PostgreSQL as";
    return;
  }
  char Template[] = "/tmp/trelvik-pg-XXXXXX";
  if (!mkdtemp(Template)) {
    FWhy = "no temporary folder";
    return;
  }
  FDir = Template;
  // mkdtemp makes a folder that only its owner can enter, so as root it has to be handed to the
  // user that initdb and postgres run as.
  if (Root && chown(FDir.c_str(), User->pw_uid, User->pw_gid) != 0) {
    FWhy = "cannot hand " + FDir + " to the postgres user";
    return;
  }
  const std::string Log = FDir + "/log";
  if (Finish(Spawn(
          {Bin + "/initdb", "--no-sync", "-A", "trust", "-U", "postgres", "-D", FDir + "/data"},
          Log, Root)) != 0) {
    FWhy = "initdb failed, see " + Log;
    return;
  }
  // Start reads FBin, so it must be set first.
  FBin = Bin;
  if (Start()) {
    Watch();
    return;
  }
  FWhy = "postgres did not start, see " + Log;
}

bool TPostgres::Start() {
  FPid =
      Spawn({FBin + "/postgres", "-D", FDir + "/data", "-k", FDir, "-c", "listen_addresses=", "-c",
             "fsync=off", "-c", "max_connections=100", "-c", "shared_buffers=16MB"},
            FDir + "/log", geteuid() == 0);
  const std::string Conninfo = "host=" + FDir + " user=postgres dbname=postgres";
  // Up to 200 tries 50 ms apart give the server about 10 seconds to accept connections. After that
  // it is killed and reaped, and FPid goes back to -1.
  for (int I = 0; I < 200; ++I) {
    if (PQping(Conninfo.c_str()) == PQPING_OK) return true;
    usleep(50000);
  }
  kill(FPid, SIGKILL);
  waitpid(FPid, nullptr, 0);
  FPid = -1;
  return false;
}

bool TPostgres::Restart() {
  if (FPid <= 0) return false;
  kill(FPid, SIGINT);
  // The old server must be gone before the new one starts on the same data folder. Folder and
  // socket stay the same, so URLs from NewDatabase remain valid after a restart.
  waitpid(FPid, nullptr, 0);
  return Start();
}

// A test program that crashes never runs the destructor below: a shell waits for this process
// to end and then stops the cluster (whichever postgres runs it after a restart) and removes
// its folder, unless that was done already.
void TPostgres::Watch() {
  // kill -0 sends no signal and only asks whether the process exists. The first line of
  // postmaster.pid is the server's process id, read at the end so that it is right after a
  // Restart.
  const std::string Script = "while kill -0 " + std::to_string(getpid()) +
                             " 2>/dev/null; do sleep 1; done; if [ -d '" + FDir +
                             "' ]; then kill -INT $(head -n 1 '" + FDir +
                             "/data/postmaster.pid'); sleep 2; rm -rf '" + FDir + "'; fi";
  if (fork() != 0) return;
  const int Null = open("/dev/null", O_RDWR);
  for (int Fd = 0; Fd < 3; ++Fd) dup2(Null, Fd);
  // Inherited descriptors are closed so that the waiting shell does not hold the test program's
  // output pipes open, which would keep a reader of them waiting.
  for (int Fd = 3; Fd < 1024; ++Fd) close(Fd);
  execl("/bin/sh", "sh", "-c", Script.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

TPostgres::~TPostgres() {
  if (FPid > 0) {
    kill(FPid, SIGTERM);  // a smart shutdown would wait for the test's connections
    kill(FPid, SIGINT);
    // The server must have ended before its folder is removed, or it could still be writing there.
    waitpid(FPid, nullptr, 0);
  }
  if (!FDir.empty()) {
    std::error_code Ignored;
    fs::remove_all(FDir, Ignored);
  }
}

std::string TPostgres::NewDatabase() {
  // Process id and counter make the name unique, and it consists of lower-case letters, digits and
  // underscores, so it needs no quoting in SQL.
  const std::string Name =
      "trelvik_test_" + std::to_string(getpid()) + "_" + std::to_string(++FCount);
  PGconn* C = PQconnectdb(("host=" + FDir + " user=postgres dbname=postgres").c_str());
  PQclear(PQexec(C, ("CREATE DATABASE " + Name).c_str()));
  PQfinish(C);
  // The host part is empty and the socket folder goes in as a parameter, since a path cannot stand
  // where a host name does.
  return "postgresql:///" + Name + "?host=" + FDir + "&user=postgres";
}

std::vector<std::string> Backends() {
  return {"sqlite", "postgresql"};
}

std::string NewDatabase(const std::string& Backend, const TServerTempDir& Dir) {
  if (Backend == "postgresql") return TPostgres::Get().NewDatabase();
  // The counter is shared by all calls, so one test can ask for several SQLite files in the same
  // Dir. Dir plays no part for PostgreSQL.
  static int Count = 0;
  return Dir.File("store-" + std::to_string(++Count) + ".sqlite");
}

}  // namespace trelvik
