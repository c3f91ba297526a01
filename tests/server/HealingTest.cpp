// The service heals by itself: after PostgreSQL restarts under it, batches of two servers that
// name the same new machines in opposite orders, and uploads that arrive together on a
// database that fills up.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <mutex>
#include <set>

#include "ServerTestSupport.h"

namespace trelvik {
namespace {

TRunResult Record(const std::string& Host, int Seq) {
  TRunResult Run =
      FixtureRun({Host, "12th Gen Intel(R) Core(TM) i7-12700", "Blended_AVX2"}, "validation", Seq);
  Run.Kernels = {FixtureKernel("InverseDCT_Ref_Pas_1_a", 10, true)};
  Run.Kernels[0].Reason = std::to_string(Seq);  // distinct records
  return Run;
}

std::set<std::string> Exported(TStore& Store) {
  std::set<std::string> Out;
  Store.Export([&](const std::string& L) { Out.insert(L); });
  return Out;
}

#define NEED_POSTGRES()              \
  if (!TPostgres::Get().Available()) \
  GTEST_SKIP() << "PostgreSQL cannot be started here: " << TPostgres::Get().Unavailable()

// Every pooled connection dies with the restart; the first requests after it must not be
// answered from them.
TEST(HealingTest, AfterPostgresRestartsEveryUploadAndPageIsServedAgain) {
  NEED_POSTGRES();
  TServiceConfig Config;
  Config.Threads = 8;
  Config.Limits.RequestsPerMinute = 100000;
  TRunningService S(TPostgres::Get().NewDatabase(), Config);
  const std::string Token = S.Store().AddToken("lab", true);
  std::mutex Mutex;
  std::set<std::string> Acknowledged;
  int Seq = 0;
  auto Uploads = [&](int Threads, int Each, int& Failed) {
    std::vector<std::thread> All;
    std::atomic<int> Bad{0};
    for (int T = 0; T < Threads; ++T)
      All.emplace_back([&, T, First = Seq + T * Each] {
        for (int I = 0; I < Each; ++I) {
          const TRunResult Run = Record("h" + std::to_string(T), First + I);
          const THttpAnswer R = Post(S.Url(), "/api/v1/runs", Body({Run}), Token);
          if (R.Status != 200) {
            ++Bad;
            continue;
          }
          const std::lock_guard<std::mutex> Lock(Mutex);
          Acknowledged.insert(CanonicalJson(Run));
        }
        if (Get(S.Url(), "/").Status != 200) ++Bad;
      });
    for (std::thread& T : All) T.join();
    Seq += Threads * Each;
    Failed = Bad;
  };
  int Failed = 0;
  Uploads(6, 3, Failed);  // fills the pool with several connections
  ASSERT_EQ(Failed, 0);
  ASSERT_TRUE(TPostgres::Get().Restart());
  Uploads(6, 3, Failed);
  EXPECT_EQ(Failed, 0);
  EXPECT_EQ(Exported(S.Store()), Acknowledged);
}

// Two servers on one database, each sent batches that name the same four new machines, one in
// the opposite order of the other, at the same moment.
TEST(HealingTest, BatchesNamingNewMachinesInOppositeOrdersAllCommit) {
  NEED_POSTGRES();
  const std::string Url = TPostgres::Get().NewDatabase();
  TServiceConfig Config;
  Config.Limits.RequestsPerMinute = 100000;
  TRunningService A(Url, Config), B(Url, Config);
  const std::string Token = A.Store().AddToken("lab", true);
  constexpr int Rounds = 40;
  std::barrier Together(2);
  std::atomic<int> Failed{0};
  auto Uploader = [&](TRunningService& S, bool Reversed) {
    for (int Round = 0; Round < Rounds; ++Round) {
      std::vector<TRunResult> Batch;
      for (int M = 0; M < 4; ++M)
        Batch.push_back(Record("r" + std::to_string(Round) + "m" + std::to_string(M),
                               Round * 10 + M + (Reversed ? 5 : 0)));
      if (Reversed) std::reverse(Batch.begin(), Batch.end());
      Together.arrive_and_wait();
      const THttpAnswer R = Post(S.Url(), "/api/v1/runs", Body(Batch), Token);
      if (R.Status != 200) {
        ++Failed;
        ADD_FAILURE() << R.Status << " " << R.Body;
      }
    }
  };
  std::thread First(Uploader, std::ref(A), false), Second(Uploader, std::ref(B), true);
  First.join();
  Second.join();
  EXPECT_EQ(Failed, 0);
  EXPECT_EQ(Exported(A.Store()).size(), static_cast<size_t>(Rounds * 8));
}

// Uploads that arrive together share a transaction; when the file fills, the group's failure
// is no single upload's: each is tried alone, and what was acknowledged is what is stored.
TEST(HealingTest, UploadsCommittedTogetherOnAFillingDatabaseAcknowledgeExactlyWhatIsStored) {
  TServerTempDir Dir("filling");
  const std::string Path = Dir.File("db.sqlite");
  TDatabaseOptions Small;
  {
    TStore Store(Path);
    TStore::TLease Db = Store.Lease();
    Small.SqliteMaxPages = std::stoll(Db->Query("PRAGMA page_count").at(0).at(0).value()) + 40;
  }
  TServiceConfig Config;
  Config.Threads = 16;
  Config.Limits.ConnectionsPerAddress = 16;
  Config.Limits.RequestsPerMinute = 100000;
  TRunningService S(Path, Config, Small);
  const std::string Token = S.Store().AddToken("lab", true);
  std::mutex Mutex;
  std::set<std::string> Acknowledged;
  std::atomic<int> Full{0}, Other{0};
  std::vector<std::thread> Threads;
  for (int T = 0; T < 12; ++T)
    Threads.emplace_back([&, T] {
      for (int I = 0; I < 60 && Full < 24; ++I) {
        std::vector<TRunResult> Batch;
        for (int K = 0; K < 3; ++K) Batch.push_back(Record("h", (T * 1000 + I) * 3 + K));
        const THttpAnswer R = Post(S.Url(), "/api/v1/runs", Body(Batch), Token);
        if (R.Status == 503) {
          ++Full;
        } else if (R.Status != 200) {
          ++Other;
        } else {
          const std::lock_guard<std::mutex> Lock(Mutex);
          for (const TRunResult& Run : Batch) Acknowledged.insert(CanonicalJson(Run));
        }
      }
    });
  for (std::thread& T : Threads) T.join();
  EXPECT_EQ(Other, 0);
  EXPECT_GT(Full, 0);
  EXPECT_FALSE(Acknowledged.empty());
  EXPECT_EQ(Exported(S.Store()), Acknowledged);
}

}  // namespace
}  // namespace trelvik
