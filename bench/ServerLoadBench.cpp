// Load on the leaderboard service: U uploaders at once, each sending R records one request
// each over loopback to a service in this process. Prints records per second and the latency
// percentiles of the requests, then checks that every acknowledged record is stored exactly
// once. Usage:
//   trelvik-server-bench [--uploaders=32] [--records=200] [--database=FILE|postgresql://...]
// (default: a new SQLite file in a temporary folder).

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "results/ResultsFile.h"
#include "server/Service.h"
#include "server/Store.h"

namespace {

using namespace trelvik;
using TClock = std::chrono::steady_clock;

TRunResult MakeRecord(int Uploader, int Seq) {
  TRunResult Run;
  Run.Kind = "benchmark";
  Run.Time = "2026-12-01T10:00:00Z";
  Run.Program = {"trelvik", "0.6.0", {"GCC12.2.0", "R- Q- O+", "-O2", "Release"}};
  Run.Machine.HostName = "host-" + std::to_string(Uploader);
  Run.Machine.Cpu = {"Intel",        "GenuineIntel", 6,        154, 3, 0x906a3, "Load Test CPU",
                     "Blended_AVX2", {"SSE2"},       {"sse2"}, 16,  8, 1,       3000};
  Run.Machine.OS = "Debian GNU/Linux 12";
  Run.Machine.KernelVersion = "6.1.0";
  Run.Machine.Architecture = "x86_64";
  Run.DataFiles = {{"IDCTBenchmarkData.txt", 1000, std::string(64, 'd'), 10}};
  for (const char* Name : {"InverseDCT_Ref_Pas_1_a", "InverseDCT_GMV_Pas_10_a"}) {
    TKernelResult K;
    K.Name = Name;
    K.Digit = "0";
    K.Passed = true;
    K.Score = 1000 + Seq;
    K.Ticks = std::array<int64_t, 2>{2000000 + Seq, 2000000};
    K.NsPerBlock = 4 + Seq * 1e-3;
    Run.Kernels.push_back(K);
  }
  return Run;
}

double Percentile(std::vector<double> V, double P) {
  std::sort(V.begin(), V.end());
  return V.empty()
             ? 0
             : V[std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  int Uploaders = 32, Records = 200;
  std::string Database;
  for (int I = 1; I < argc; ++I) {
    const std::string A = argv[I];
    if (A.rfind("--uploaders=", 0) == 0)
      Uploaders = std::stoi(A.substr(12));
    else if (A.rfind("--records=", 0) == 0)
      Records = std::stoi(A.substr(10));
    else if (A.rfind("--database=", 0) == 0)
      Database = A.substr(11);
    else {
      std::fprintf(stderr, "usage: %s [--uploaders=N] [--records=N] [--database=FILE|URL]\n",
                   argv[0]);
      return 2;
    }
  }
  const std::filesystem::path Dir =
      std::filesystem::temp_directory_path() / ("trelvik-server-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(Dir);
  if (Database.empty()) Database = (Dir / "bench.sqlite").string();

  TStore Store(Database);
  const std::string Token = Store.AddToken("bench-" + std::to_string(getpid()), true);
  TServiceConfig Config;
  Config.Host = "127.0.0.1";
  Config.Port = 0;
  Config.Limits.RequestsPerMinute = 1000000;
  Config.Limits.ConnectionsPerAddress = Uploaders * 2;
  TService Service(Store, Config);
  const std::string Url = Service.Bind();
  std::thread Serving([&] { Service.Run(); });

  std::mutex Mutex;
  std::vector<double> Latencies;
  std::set<std::string> Acknowledged;
  int Failed = 0;
  const TClock::time_point Start = TClock::now();
  std::vector<std::thread> Threads;
  for (int U = 0; U < Uploaders; ++U)
    Threads.emplace_back([&, U] {
      httplib::Client Client(Url);
      Client.set_read_timeout(60);
      const httplib::Headers Headers = {{"Authorization", "Bearer " + Token}};
      for (int R = 0; R < Records; ++R) {
        const TRunResult Run = MakeRecord(U, R);
        const TClock::time_point Sent = TClock::now();
        const httplib::Result Answer =
            Client.Post("/api/v1/runs", Headers, ToJson(Run), "application/x-ndjson");
        const double Ms = std::chrono::duration<double, std::milli>(TClock::now() - Sent).count();
        const std::lock_guard<std::mutex> Lock(Mutex);
        Latencies.push_back(Ms);
        if (Answer && Answer->status == 200)
          Acknowledged.insert(CanonicalJson(Run));
        else
          ++Failed;
      }
    });
  for (std::thread& T : Threads) T.join();
  const double Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
  Service.Stop();
  Serving.join();

  std::multiset<std::string> Stored;
  Store.Export([&](const std::string& L) { Stored.insert(L); });
  size_t Missing = 0, Doubled = 0;
  for (const std::string& A : Acknowledged) {
    const size_t N = Stored.count(A);
    Missing += N == 0;
    Doubled += N > 1;
  }
  const int Total = Uploaders * Records;
  std::printf("database          %s\n",
              IsPostgresUrl(Database) ? "PostgreSQL" : "SQLite (WAL, synchronous=FULL)");
  std::printf("uploaders         %d x %d records, one record per request\n", Uploaders, Records);
  std::printf("wall time         %.2f s\n", Seconds);
  std::printf("records/s         %.0f\n", Total / Seconds);
  std::printf("latency p50       %.2f ms\n", Percentile(Latencies, 0.50));
  std::printf("latency p99       %.2f ms\n", Percentile(Latencies, 0.99));
  std::printf("latency max       %.2f ms\n", Percentile(Latencies, 1.0));
  std::printf("acknowledged      %zu, refused %d, stored %zu, missing %zu, doubled %zu\n",
              Acknowledged.size(), Failed, Stored.size(), Missing, Doubled);
  std::error_code Ignored;
  std::filesystem::remove_all(Dir, Ignored);
  return Missing == 0 && Doubled == 0 && Failed == 0 ? 0 : 1;
}
