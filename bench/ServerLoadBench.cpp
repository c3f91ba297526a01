// Group commit against the disk's own commit rate. U uploaders at once, each sending R records
// one request each over loopback to a service in this process, beside a bare loop of one-row
// commits on a SQLite file of the same folder opened as the service opens its own (WAL,
// synchronous=FULL): rounds of the two interleaved, and PostgreSQL beside them when a URL is
// given. Prints records per second, the latency percentiles and the service's rate over the bare
// loop's; checks that every acknowledged record is stored exactly once. Usage:
//   trelvik-server-bench [--uploaders=32] [--records=60] [--commits=1000] [--rounds=3]
//                        [--dir=DIR] [--postgresql=URL]
// (default folder: a new one in the system's temporary folder; it should be on the disk whose
// commit rate matters).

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

#include "BenchCommandLine.h"
#include "results/ResultsFile.h"
#include "server/Database.h"
#include "server/Service.h"
#include "server/Store.h"

namespace {

using namespace trelvik;
using TClock = std::chrono::steady_clock;

// Each round times a bare loop of commits on one new SQLite file, then puts a full service on
// another under load from many client threads, and on the PostgreSQL database too if one is named.
// The load starts the service on its own thread, joins the clients, stops the service and only
// then compares what was acknowledged with what the store exports. That comparison rests on
// records being distinct: process, uploader, round and sequence number all enter the record, the
// time being fixed. One unsound load makes the exit status 1.
TRunResult MakeRecord(int Round, int Uploader, int Seq) {
  TRunResult Run;
  Run.Kind = "benchmark";
  Run.Time = "2026-12-01T10:00:00Z";
  Run.Program = {"trelvik", "0.6.0", {"GCC12.2.0", "R- Q- O+", "-O2", "Release"}};
  // Each run of the bench its own records: a database kept from an earlier run holds those.
  Run.Machine.HostName = "host-" + std::to_string(getpid()) + "-" + std::to_string(Uploader);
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
    // Sequence and round both go in here: round 2, sequence 5 gives {2000005, 2000002}. Without
    // the round, an uploader's records would repeat from round to round in a PostgreSQL database,
    // which all rounds share.
    K.Ticks = std::array<int64_t, 2>{2000000 + Seq, 2000000 + Round};
    K.NsPerBlock = 4 + Seq * 1e-3;
    Run.Kernels.push_back(K);
  }
  return Run;
}

// Sorts its own copy and takes the element at P times the size, rounded down: of 1920 latencies,
// 0.5 picks index 960 and 0.99 index 1900. The min keeps P = 1 inside the vector, and an empty
// vector gives 0.
double Percentile(std::vector<double> V, double P) {
  std::sort(V.begin(), V.end());
  return V.empty()
             ? 0
             : V[std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size())))];
}

// Latencies are in milliseconds. Sound holds only when no request failed and each acknowledged
// record was found exactly once.
struct TLoad {
  double RecordsPerSecond = 0, P50 = 0, P99 = 0;
  bool Sound = false;
};

// Uploaders x Records single-record requests against a service on Database.
TLoad UploadLoad(const std::string& Database, int Round, int Uploaders, int Records) {
  // Declared before the service, so destroyed after it, and still open for the export once the
  // service has stopped.
  TStore Store(Database);
  const std::string Token =
      Store.AddToken("bench-" + std::to_string(getpid()) + "-" + std::to_string(Round), true);
  TServiceConfig Config;
  Config.Host = "127.0.0.1";
  // Port 0 lets the system pick a free port, so the clients must take the address from what Bind
  // returns.
  Config.Port = 0;
  // An uploader waits for its answer before sending again, so at most Uploaders requests are
  // outstanding, fewer than the threads here (36 for 32).
  Config.Threads = Uploaders + 4;
  // All uploaders share the loopback address; both limits are raised so that the load measures
  // commits and not throttling.
  Config.Limits.RequestsPerMinute = 1000000;
  Config.Limits.ConnectionsPerAddress = Uploaders * 2;
  TService Service(Store, Config);
  const std::string Url = Service.Bind();
  std::thread Serving([&] { Service.Run(); });

  // Guards Latencies, Acknowledged and Failed, which all uploader threads write.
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
        const TRunResult Run = MakeRecord(Round, U, R);
        // The record is built before the clock starts, but its serialisation to JSON falls inside
        // the measured latency.
        const TClock::time_point Sent = TClock::now();
        const httplib::Result Answer =
            Client.Post("/api/v1/runs", Headers, ToJson(Run), "application/x-ndjson");
        const double Ms = std::chrono::duration<double, std::milli>(TClock::now() - Sent).count();
        // Taken after the latency is computed, so waiting for other uploaders here does not
        // lengthen it.
        const std::lock_guard<std::mutex> Lock(Mutex);
        Latencies.push_back(Ms);
        // Answer is empty when no response came, a timeout included, so it is tested before its
        // status is read.
        if (Answer && Answer->status == 200)
          Acknowledged.insert(CanonicalJson(Run));
        else
          ++Failed;
      }
    });
  for (std::thread& T : Threads) T.join();
  // Read before the service stops, so shutdown is not counted in the rate.
  const double Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
  // Run occupies the serving thread until this call, so the join must follow it.
  Service.Stop();
  Serving.join();

  // A multiset, so that a record stored twice is counted twice; a set would hide it.
  std::multiset<std::string> Stored;
  Store.Export([&](const std::string& L) { Stored.insert(L); });
  size_t Missing = 0, Doubled = 0;
  for (const std::string& A : Acknowledged) {
    const size_t N = Stored.count(A);
    Missing += N == 0;
    Doubled += N > 1;
  }
  if (Missing || Doubled || Failed)
    std::printf("  acknowledged %zu, refused %d, missing %zu, doubled %zu\n", Acknowledged.size(),
                Failed, Missing, Doubled);
  return {Uploaders * Records / Seconds, Percentile(Latencies, 0.5), Percentile(Latencies, 0.99),
          Missing == 0 && Doubled == 0 && Failed == 0};
}

// One-row transactions one after another on a fresh file, opened as the service opens its own.
double BareCommits(const std::string& File, int Commits) {
  const std::unique_ptr<TDatabase> Db = OpenSqlite(File, {});
  // Fails if the table exists, so each call needs a new file; main puts the round in the name.
  Db->Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, record TEXT NOT NULL)");
  const std::string Row = ToJson(MakeRecord(0, 0, 0));
  const TClock::time_point Start = TClock::now();
  for (int I = 0; I < Commits; ++I) {
    // Each row gets a transaction of its own, so no two rows share a commit.
    Db->BeginWrite();
    Db->Execute("INSERT INTO t (record) VALUES (?)", {Row});
    Db->Commit();
  }
  return Commits / std::chrono::duration<double>(TClock::now() - Start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (trelvik::bench::AnsweredHelpOrVersion(
          argc, argv, "trelvik-server-bench",
          "Usage: trelvik-server-bench [--uploaders=32] [--records=60] [--commits=1000]\n"
          "                            [--rounds=3] [--dir=DIR] [--postgresql=URL]\n"
          "Group commit against the disk's own commit rate: uploaders at once over loopback to\n"
          "a service in this process, beside a bare loop of one-row commits on a SQLite file in\n"
          "DIR (default: a new folder in the system's temporary folder), and PostgreSQL beside\n"
          "them when a URL is given. Prints records per second, latency percentiles and the\n"
          "service's rate over the bare loop's; checks every acknowledged record is stored "
          "once.\n"))
    return 0;
  int Uploaders = 32, Records = 60, Commits = 1000, Rounds = 3;
  std::string Postgres, Folder;
  for (int I = 1; I < argc; ++I) {
    const std::string A = argv[I];
    // Writes Out only when the prefix matches, so Postgres and Folder can be passed directly and
    // keep their values on other arguments.
    auto Value = [&](const char* Name, std::string& Out) {
      if (A.rfind(Name, 0) != 0) return false;
      Out = A.substr(std::string(Name).size());
      return true;
    };
    std::string V;
    if (Value("--uploaders=", V))
      Uploaders = std::stoi(V);
    else if (Value("--records=", V))
      Records = std::stoi(V);
    else if (Value("--commits=", V))
      Commits = std::stoi(V);
    else if (Value("--rounds=", V))
      Rounds = std::stoi(V);
    else if (Value("--postgresql=", Postgres) || Value("--dir=", Folder))
      continue;
    else {
      std::fprintf(stderr,
                   "usage: %s [--uploaders=N] [--records=N] [--commits=N] [--rounds=N] "
                   "[--dir=DIR] [--postgresql=URL]\n",
                   argv[0]);
      return 2;
    }
  }
  // The process number is appended even under --dir, so the removal at the end takes only this
  // run's subfolder and not the folder named by the user.
  const std::filesystem::path Dir =
      (Folder.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(Folder)) /
      ("trelvik-server-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(Dir);
  std::printf("%d uploaders x %d records, one record per request; bare loop of %d commits\n",
              Uploaders, Records, Commits);
  std::printf("round  bare commits/s  SQLite service records/s (p50, p99 ms)  over bare%s\n",
              Postgres.empty() ? "" : "  PostgreSQL records/s (p50, p99 ms)");
  bool Sound = true;
  std::vector<double> Ratios;
  for (int Round = 1; Round <= Rounds; ++Round) {
    const std::string Tag = std::to_string(Round);
    const double Bare = BareCommits((Dir / ("bare-" + Tag + ".sqlite")).string(), Commits);
    const TLoad Sqlite =
        UploadLoad((Dir / ("service-" + Tag + ".sqlite")).string(), Round, Uploaders, Records);
    Sound = Sound && Sqlite.Sound;
    // Above 1 the service stores records faster than the disk takes single commits: 3000 records/s
    // over 1000 commits/s gives 3.00. PostgreSQL does not enter the ratios.
    Ratios.push_back(Sqlite.RecordsPerSecond / Bare);
    std::printf("%5d  %14.0f  %14.0f (%.1f, %.1f)  %20.2f", Round, Bare, Sqlite.RecordsPerSecond,
                Sqlite.P50, Sqlite.P99, Ratios.back());
    if (!Postgres.empty()) {
      const TLoad Pg = UploadLoad(Postgres, Round, Uploaders, Records);
      Sound = Sound && Pg.Sound;
      std::printf("  %12.0f (%.1f, %.1f)", Pg.RecordsPerSecond, Pg.P50, Pg.P99);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::sort(Ratios.begin(), Ratios.end());
  // The middle ratio for an odd number of rounds (index 1 of 3), the upper of the two middle ones
  // for an even number (index 2 of 4).
  std::printf("median service / bare loop: %.2f%s\n", Ratios[Ratios.size() / 2],
              Sound ? "" : "  (records lost, doubled or refused: see above)");
  // With an error code the removal does not throw on a file system error, so a failed cleanup
  // leaves the exit status to Sound.
  std::error_code Ignored;
  std::filesystem::remove_all(Dir, Ignored);
  return Sound ? 0 : 1;
}
