// The leaderboard at scale: a database of R stored runs (default 100,000: M machines, each with
// validations, conformance runs and checked timings of three kernels, and one untrusted uploader
// sending a twentieth of them), then GET / against a service in this process: the first answer,
// then sequential and concurrent answers, the answer after a new upload, and the process's peak
// resident memory from the service's start on (the database is filled by a child process first,
// so its memory is not counted). Usage:
//   trelvik-leaderboard-bench [--runs=100000] [--machines=500] [--requests=200]
//                             [--database=FILE|postgresql://...]
// (default: a new SQLite file in the system's temporary folder; an existing database with runs
// is used as it is).

#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchCommandLine.h"
#include "results/ResultsFile.h"
#include "server/Service.h"
#include "server/Store.h"

namespace {

using namespace trelvik;
using TClock = std::chrono::steady_clock;

// Fills only the part of the record that Kind selects, so the three kinds of run store differently
// shaped kernels: 0 a pass, 1 a conformance record, 2 a timing with its checks.
TKernelResult Kernel(const std::string& Name, double Ns, int Kind) {
  TKernelResult K;
  K.Name = Name;
  K.Digit = "0";
  if (Kind == 0) K.Passed = true;
  if (Kind == 1) K.Conformance = TConformanceRecord{1, 100000, 0, 0, true, std::nullopt, {}};
  if (Kind == 2) {
    TTimingRecord T;
    // The summary figures below are worked out by hand from these ten samples, Ns times 1.000,
    // 1.002 up to 1.018, and must change with them. The median lies between 1.008 and 1.010, so
    // 1.009; the distances from it are 0.001 to 0.009, each odd step twice, with median 0.005; the
    // interval runs from the second smallest to the second largest sample.
    for (int I = 0; I < 10; ++I) T.NsPerBlock.push_back(Ns * (1 + 0.002 * I));
    T.MedianNs = Ns * 1.009;
    T.MadNs = Ns * 0.005;
    T.IntervalLow = Ns * 1.002;
    T.IntervalHigh = Ns * 1.016;
    // The binomial coverage of that interval for ten samples: 1 - 2 * (1 + 10) / 1024.
    T.IntervalCoverage = 0.978515625;
    T.Rank = 1;
    K.Timing = T;
    K.TimingChecks = TTimingChecks{true, true, 1375};
  }
  return K;
}

// The Seq-th run of machine Machine: a validation, a conformance run or a timing in turn.
TRunResult Run(int Machine, int Seq) {
  TRunResult R;
  const int Kind = Seq % 3;
  // Conformance runs (Kind 1) and timings (Kind 2) share the kind "measurement"; they differ only
  // in what Kernel fills in.
  R.Kind = Kind == 0 ? "validation" : "measurement";
  char Time[32];
  // Each field is reduced to a valid range, with days stopping at 28 so that they exist in every
  // month. Machine 25 with Seq 125 gives 2026-01-03T01:05:25Z.
  std::snprintf(Time, sizeof Time, "2026-%02d-%02dT%02d:%02d:%02dZ", 1 + Seq / 2000 % 12,
                1 + Seq / 60 % 28, Machine % 24, Seq % 60, Machine % 60);
  R.Time = Time;
  R.Program = {"trelvik", "0.6.0", {"GCC12.2.0", "R- Q- O+", "-O2", "Release"}};
  R.Machine.HostName = "host-" + std::to_string(Machine);
  R.Machine.Cpu = {"Intel",
                   "GenuineIntel",
                   6,
                   154,
                   3,
                   0x906a3u + static_cast<uint32_t>(Machine % 7),
                   "Bench CPU " + std::to_string(Machine % 40),
                   Machine % 3 == 0 ? "Blended_SSE2" : "Blended_AVX2",
                   {"SSE2"},
                   {"sse2"},
                   16,
                   8,
                   1,
                   3000};
  R.Machine.OS = "Debian GNU/Linux 12";
  R.Machine.KernelVersion = "6.1.0";
  R.Machine.Architecture = "x86_64";
  R.DataFiles = {{"IDCTBenchmarkData.txt", 1000, std::string(64, 'd'), 10}};
  // Spreads the timings: up to twofold between machines, in eleven steps, and up to 1.6 percent
  // between runs of one machine.
  const double Scale = 1 + Machine % 11 * 0.1 + Seq % 17 * 0.001;
  R.Kernels = {
      Kernel("InverseDCT_Ref_Pas_1_a", 10 * Scale, Kind),
      Kernel("InverseDCT_GMV_Pas_10_a", 4 * Scale, Kind),
      Kernel("InverseDCT_Bench_Pas_" + std::to_string(Machine % 25) + "_a", 6 * Scale, Kind)};
  return R;
}

void Fill(const std::string& Database, int Runs, int Machines) {
  TStore Store(Database);
  const TTokenInfo Lab{"lab", true, "", ""}, Guest{"guest", false, "", ""};
  Store.AddToken(Lab.Name, true);
  Store.AddToken(Guest.Name, false);
  std::string Trusted, Untrusted;
  for (int I = 0; I < Runs; ++I) {
    const int Machine = I % Machines;
    // Since 500 is a multiple of 20, with the default machine count the guest's runs all come from
    // the same 25 machines (7, 27, up to 487).
    std::string& Body = I % 20 == 7 ? Untrusted : Trusted;
    Body += ToJson(Run(Machine, I / Machines)) + "\n";
    // Uploads go in batches of 1000 input runs, normally 950 trusted and 50 untrusted; the second
    // condition sends a shorter last batch. Such a batch may end before its eighth run and hold
    // nothing untrusted, but its first run is trusted.
    if (I % 1000 == 999 || I == Runs - 1) {
      Store.StoreRuns(Trusted, Lab);
      if (!Untrusted.empty()) Store.StoreRuns(Untrusted, Guest);
      Trusted.clear();
      Untrusted.clear();
    }
  }
}

double Ms(TClock::time_point Since) {
  return std::chrono::duration<double, std::milli>(TClock::now() - Since).count();
}

// Takes the element at index P * size of the sorted copy, without interpolation. For 200 values,
// 0.5 reads index 100 and 0.99 index 198; 1.0 would give 200 and is clamped to 199, the maximum.
// An empty list gives 0.
double Percentile(std::vector<double> V, double P) {
  std::sort(V.begin(), V.end());
  return V.empty()
             ? 0
             : V[std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size())))];
}

// The process's peak and current resident memory, in MB.
std::pair<double, double> Memory() {
  std::ifstream In("/proc/self/status");
  double Peak = 0, Now = 0;
  for (std::string Line; std::getline(In, Line);) {
    // Both labels are six characters long, and stod skips the blanks after them and stops at the
    // unit. The kernel reports kB, hence the division.
    if (Line.rfind("VmHWM:", 0) == 0) Peak = std::stod(Line.substr(6)) / 1024;
    if (Line.rfind("VmRSS:", 0) == 0) Now = std::stod(Line.substr(6)) / 1024;
  }
  return {Peak, Now};
}

}  // namespace

int main(int argc, char** argv) {
  if (trelvik::bench::AnsweredHelpOrVersion(
          argc, argv, "trelvik-leaderboard-bench",
          "Usage: trelvik-leaderboard-bench [--runs=100000] [--machines=500] [--requests=200]\n"
          "                                 [--database=FILE|postgresql://...]\n"
          "The leaderboard at scale: a database of that many stored runs, then GET / against a\n"
          "service in this process (the first answer, sequential and concurrent ones, the one\n"
          "after a new upload) and the process's peak resident memory. Default database: a new\n"
          "SQLite file in the system's temporary folder.\n"))
    return 0;
  int Runs = 100000, Machines = 500, Requests = 200;
  std::string Database;
  for (int I = 1; I < argc; ++I) {
    const std::string A = argv[I];
    if (A.rfind("--runs=", 0) == 0)
      Runs = std::stoi(A.substr(7));
    else if (A.rfind("--machines=", 0) == 0)
      Machines = std::stoi(A.substr(11));
    else if (A.rfind("--requests=", 0) == 0)
      Requests = std::stoi(A.substr(11));
    else if (A.rfind("--database=", 0) == 0)
      Database = A.substr(11);
    else {
      std::fprintf(stderr,
                   "usage: %s [--runs=N] [--machines=N] [--requests=N] [--database=FILE|URL]\n",
                   argv[0]);
      return 2;
    }
  }
  const std::filesystem::path Dir = std::filesystem::temp_directory_path() /
                                    ("trelvik-leaderboard-bench-" + std::to_string(getpid()));
  // Noted before Database gets its default, because the clean-up at the end may delete only a
  // folder this run made.
  const bool Temporary = Database.empty();
  if (Temporary) {
    std::filesystem::create_directories(Dir);
    Database = (Dir / "board.sqlite").string();
  }
  int64_t Stored = 0;
  {
    // The inner scope closes this store before the fork below, as an open SQLite connection must
    // not be carried into a child process.
    TStore Store(Database);
    Stored = std::stoll(Store.Lease()->Query("SELECT COUNT(*) FROM runs").at(0).at(0).value());
  }
  // With runs already stored, nothing is filled and --runs and --machines have no effect.
  if (Stored == 0) {
    const TClock::time_point Start = TClock::now();
    const pid_t Child = fork();
    if (Child == 0) {
      Fill(Database, Runs, Machines);
      // Ends the child without running the exit handlers or flushing the stdio buffers it
      // inherited from the parent.
      _exit(0);
    }
    int Status = 0;
    waitpid(Child, &Status, 0);
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
      std::fprintf(stderr, "filling the database failed\n");
      return 1;
    }
    std::printf("filled %d runs on %d machines in %.1f s\n", Runs, Machines, Ms(Start) / 1000);
  }
  TStore Store(Database);
  Stored = std::stoll(Store.Lease()->Query("SELECT COUNT(*) FROM runs").at(0).at(0).value());
  // A trusted token for the upload near the end; the process id sets its name apart from those of
  // earlier runs on a kept database.
  const std::string Token = Store.AddToken("late-" + std::to_string(getpid()), true);
  TServiceConfig Config;
  // Port 0 lets the system choose a free port, so the address is known only from what Bind
  // returns, before the serving thread starts.
  Config.Port = 0;
  // All clients here connect from one address: the main one and the sixteen concurrent ones.
  Config.Limits.ConnectionsPerAddress = 64;
  Config.Threads = 16;
  TService Service(Store, Config);
  const std::string Url = Service.Bind();
  std::thread Serving([&] { Service.Run(); });
  httplib::Client Client(Url);
  Client.set_read_timeout(120);

  bool Sound = true;
  // Times one whole request, body included. A failed one still yields its time, so it enters the
  // figures, but it clears Sound and with it the exit code.
  auto Page = [&](httplib::Client& C, const char* Path) {
    const TClock::time_point Start = TClock::now();
    const httplib::Result R = C.Get(Path);
    const double T = Ms(Start);
    if (!R || R->status != 200) Sound = false;
    return std::make_pair(T, R ? R->body.size() : 0);
  };
  std::printf("database          %s, %lld runs\n",
              IsPostgresUrl(Database) ? "PostgreSQL" : "SQLite", static_cast<long long>(Stored));
  const auto [First, Bytes] = Page(Client, "/");
  std::printf("first GET /       %.1f ms, %zu bytes\n", First, Bytes);
  std::vector<double> Sequential;
  for (int I = 0; I < Requests; ++I) Sequential.push_back(Page(Client, "/").first);
  std::printf("GET / sequential  median %.2f ms, p99 %.2f ms, max %.2f ms (%d requests)\n",
              Percentile(Sequential, 0.5), Percentile(Sequential, 0.99),
              Percentile(Sequential, 1.0), Requests);
  std::vector<double> Pages;
  for (int I = 0; I < 20; ++I) Pages.push_back(Page(Client, "/?page=2").first);
  std::printf("GET /?page=2      median %.2f ms\n", Percentile(Pages, 0.5));
  std::mutex Mutex;
  std::vector<double> Concurrent;
  std::vector<std::thread> Threads;
  for (int T = 0; T < 16; ++T)
    Threads.emplace_back([&] {
      httplib::Client C(Url);
      C.set_read_timeout(120);
      // With the default 200 requests, each thread sends 20, making 320 in all.
      for (int I = 0; I < Requests / 10; ++I) {
        const double Took = Page(C, "/").first;
        // Taken after the request has been timed, so waiting for the lock is not measured.
        const std::lock_guard<std::mutex> Lock(Mutex);
        Concurrent.push_back(Took);
      }
    });
  for (std::thread& T : Threads) T.join();
  std::printf("GET / 16 at once  median %.2f ms, p99 %.2f ms\n", Percentile(Concurrent, 0.5),
              Percentile(Concurrent, 0.99));
  const httplib::Result Upload =
      Client.Post("/api/v1/runs", {{"Authorization", "Bearer " + Token}},
                  ToJson(Run(1, 1000000 + getpid())) + "\n", "application/x-ndjson");
  if (!Upload || Upload->status != 200) Sound = false;
  // The first request meets the changed data; the second repeats it with nothing uploaded in
  // between.
  const double After = Page(Client, "/").first;
  const double Then = Page(Client, "/").first;
  std::printf("GET / after an upload %.1f ms, then %.2f ms\n", After, Then);
  // Read while the service is still running, so that the current figure includes what it holds.
  const auto [Peak, Now] = Memory();
  std::printf("resident memory   peak %.0f MB, now %.0f MB\n", Peak, Now);
  // Must come before the join, which waits for Run to return.
  Service.Stop();
  Serving.join();
  if (Temporary) {
    std::error_code Ignored;
    std::filesystem::remove_all(Dir, Ignored);
  }
  if (!Sound) std::printf("some request failed\n");
  return Sound ? 0 : 1;
}
