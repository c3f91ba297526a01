// trelvik-server as its users start it: the command line, a kill in the middle of uploads, and
// two servers on one PostgreSQL database.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "ServerTestSupport.h"

namespace trelvik {
namespace {

using json = nlohmann::json;

// Both server tests build their records from this one machine, and FixtureRun turns its 32 cores
// into 64 logical CPUs.
const TFixtureMachine Elm{"elm", "Intel(R) Xeon(R) Gold 6338", "Blended_AVX2", 0x606a6, 32};

// The same Seq gives the same record again, which the duplicate check in the PostgreSQL test
// relies on. The reference takes 10 ns and the other kernel 4 ns, so the second is 2.5 times as
// fast and belongs first on a leaderboard.
TRunResult Record(int Seq) {
  TRunResult Run = FixtureRun(Elm, "measurement", Seq);
  Run.Kernels = {FixtureKernel("InverseDCT_Ref_Pas_1_a", 10, true),
                 FixtureKernel("InverseDCT_GMV_Pas_10_a", 4, true)};
  // The time alone does not tell records apart: FixtureRun's clock comes round after 28 * 3600 =
  // 100800 steps, so Seq 0 and Seq 100800 carry the same time. Seq in the reason keeps them
  // distinct.
  Run.Kernels[0].Reason = std::to_string(Seq);
  return Run;
}

TEST(ServerToolTest, TokensExportHelpVersionAndTheListenRule) {
  TServerTempDir Dir("tool");
  const std::string Db = "--database=" + Dir.File("db.sqlite");
  const TToolRun Add = RunServerTool({"token", "add", "ci-runner", "--trusted", Db});
  ASSERT_EQ(Add.Exit, 0) << Add.Err;
  // The token is printed once with a line end after it, which callers must cut off before they use
  // it as a bearer.
  EXPECT_TRUE(std::regex_match(Add.Out, std::regex("trv_[0-9a-f]{64}\n"))) << Add.Out;
  const TToolRun List = RunServerTool({"token", "list", Db});
  EXPECT_EQ(List.Exit, 0);
  EXPECT_EQ(List.Out.rfind("ci-runner\ttrusted\tcreated ", 0), 0u) << List.Out;
  // The first 20 characters are "trv_" and 16 hex digits; the list must not show even that much of
  // the token.
  EXPECT_EQ(List.Out.find(Add.Out.substr(0, 20)), std::string::npos);
  EXPECT_EQ(RunServerTool({"token", "revoke", "ci-runner", Db}).Exit, 0);
  const TToolRun Again = RunServerTool({"token", "revoke", "ci-runner", Db});
  EXPECT_EQ(Again.Exit, 1);
  EXPECT_EQ(Again.Err, "trelvik-server: no valid token named ci-runner\n");
  // A revoked token's records can still be removed; an unknown name is an error.
  const TToolRun Purge = RunServerTool({"token", "revoke", "ci-runner", "--purge", Db});
  // Nothing was uploaded to this database, so the purge counts 0 records, and the export further
  // down is empty.
  EXPECT_EQ(Purge.Out, "revoked ci-runner and removed its 0 records\n") << Purge.Err;
  EXPECT_EQ(RunServerTool({"token", "revoke", "nobody", "--purge", Db}).Err,
            "trelvik-server: no token named nobody\n");
  EXPECT_EQ(RunServerTool({"export", Db}).Out, "");

  const TToolRun Version = RunServerTool({"--version"});
  EXPECT_EQ(Version.Exit, 0);
  EXPECT_TRUE(std::regex_match(
      Version.Out, std::regex("trelvik-server [0-9]+\\.[0-9]+\\.[0-9]+ \\([0-9.]+\\)\n")))
      << Version.Out;
  EXPECT_EQ(RunServerTool({"--help"}).Exit, 0);
  // RunServerTool returns only when the program ends, so the refusal has to come before the server
  // starts to serve.
  const TToolRun Wide = RunServerTool({"serve", Db, "--listen=0.0.0.0:8080"});
  EXPECT_EQ(Wide.Exit, 2);
  EXPECT_NE(Wide.Err.find("--listen=0.0.0.0 is not a loopback address"), std::string::npos)
      << Wide.Err;
  // Exit code 2 stands for a wrong command line, here a missing database and then a missing token
  // name, while a failed revoke gives 1.
  EXPECT_EQ(RunServerTool({"serve", "--listen=127.0.0.1:0"}).Exit, 2);
  EXPECT_EQ(RunServerTool({"token", "add", Db}).Exit, 2);
}

// Uploaders keep sending while the server is killed with SIGKILL; after a restart every record
// the server acknowledged is there once, whole, with all its kernel rows.
TEST(ServerToolTest, AKillDuringUploadsLosesNoAcknowledgedRecordAndLeavesNoHalfOne) {
  TServerTempDir Dir("kill");
  const std::string Path = Dir.File("db.sqlite");
  const std::string Token =
      RunServerTool({"token", "add", "u", "--trusted", "--database=" + Path}).Out;
  ASSERT_FALSE(Token.empty());
  const std::string Bearer = Token.substr(0, Token.size() - 1);
  std::set<std::string> Acknowledged;
  {
    // Both limits are raised because six uploaders send from one address as fast as they can, and
    // any answer other than 200 ends an uploader.
    TServerProcess Server({"serve", "--database=" + Path, "--listen=127.0.0.1:0",
                           "--max-requests-per-minute=100000", "--max-connections-per-address=64"},
                          Dir.File("err"));
    const std::string Url = Server.WaitForUrl();
    ASSERT_FALSE(Url.empty());
    std::mutex Mutex;
    std::atomic<int> Sent{0};
    std::vector<std::thread> Threads;
    for (int U = 0; U < 6; ++U)
      Threads.emplace_back([&, U] {
        // The loop has no end of its own: a thread leaves it at the first answer that is not 200,
        // which includes status 0 when the connection fails after the kill.
        for (int B = 0;; ++B) {
          std::vector<TRunResult> Batch;
          // Each uploader has its own range of Seq, so no record is sent twice: uploader 1 sends
          // 100008 to 100011 as its batch 2. The ranges stay apart below 25000 batches per
          // uploader.
          for (int I = 0; I < 4; ++I) Batch.push_back(Record(U * 100000 + B * 4 + I));
          const THttpAnswer R = Post(Url, "/api/v1/runs", Body(Batch), Bearer);
          if (R.Status != 200) return;
          ++Sent;
          // A batch is noted only after its 200, so the set holds nothing the server did not
          // acknowledge. The lock is needed because all six threads insert into one set.
          const std::lock_guard<std::mutex> Lock(Mutex);
          for (const TRunResult& Run : Batch) Acknowledged.insert(CanonicalJson(Run));
        }
      });
    // Uploads go on while it is killed; a server that died by itself ends the wait too.
    const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Sent < 20 && std::chrono::steady_clock::now() < Until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Server.Kill(SIGKILL);
    const int Status = Server.Wait();
    // The threads are joined after the kill, since the kill is what ends their loops, and before
    // the assertions, since a failed ASSERT returns and destroying a running std::thread ends the
    // program.
    for (std::thread& T : Threads) T.join();
    ASSERT_GE(Sent, 20) << "the server stopped answering before it was killed";
    EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL);
  }
  // 20 acknowledged batches of 4 distinct records make at least 80.
  ASSERT_GE(Acknowledged.size(), 80u);
  TServerProcess Again({"serve", "--database=" + Path, "--listen=127.0.0.1:0"}, Dir.File("err2"));
  ASSERT_FALSE(Again.WaitForUrl().empty());
  // A multiset keeps repeats, so a record stored twice counts 2 and fails the check below.
  std::multiset<std::string> Exported;
  TStore Store(Path);
  Store.Export([&](const std::string& L) { Exported.insert(L); });
  // Only acknowledged records are looked up. A batch that was stored but whose answer was lost in
  // the kill may be in the export too, and that is no error.
  for (const std::string& A : Acknowledged) EXPECT_EQ(Exported.count(A), 1u);
  // Whatever is stored is whole: it reads back and has a row for each of its kernels.
  TStore::TLease Db = Store.Lease();
  for (const TDbRow& R : Db->Query("SELECT r.record, (SELECT COUNT(*) FROM kernel_results k WHERE "
                                   "k.run_id = r.id) FROM runs r")) {
    const TRunResult Run = FromJson(R[0].value());
    EXPECT_EQ(std::to_string(Run.Kernels.size()), R[1].value());
  }
  EXPECT_EQ(Db->Query("PRAGMA integrity_check").at(0).at(0).value(), "ok");
}

TEST(ServerToolTest, TwoServersOnOnePostgresDatabaseShowTheSameLeaderboard) {
  if (!TPostgres::Get().Available())
    GTEST_SKIP() << "PostgreSQL cannot be started here: " << TPostgres::Get().Unavailable();
  const std::string Url = TPostgres::Get().NewDatabase();
  TServerTempDir Dir("two");
  // The fixture records name this hash for their data file, so both servers are told to know it.
  const std::string Sha = "--data-sha256=" + KnownDataSha;
  TServerProcess A({"serve", "--database=" + Url, "--listen=127.0.0.1:0", Sha}, Dir.File("a"));
  TServerProcess B({"serve", "--database=" + Url, "--listen=127.0.0.1:0", Sha}, Dir.File("b"));
  const std::string UrlA = A.WaitForUrl(), UrlB = B.WaitForUrl();
  ASSERT_FALSE(UrlA.empty());
  ASSERT_FALSE(UrlB.empty());
  const std::string Token =
      RunServerTool({"token", "add", "lab", "--trusted", "--database=" + Url}).Out;
  const std::string Bearer = Token.substr(0, Token.size() - 1);
  TRunResult Validation = Record(1), Conformance = Record(2);
  Validation.Kind = "validation";
  // Record gives timed kernels; for a conformance run the timing and its checks are taken out and
  // a conformance result is put in.
  for (TKernelResult& K : Conformance.Kernels) {
    K.Timing.reset();
    K.TimingChecks.reset();
    K.Conformance = TConformanceRecord{1, 1000, 0, 0, true, std::nullopt, std::nullopt};
  }
  EXPECT_EQ(Post(UrlA, "/api/v1/runs", Body({Validation, Conformance}), Bearer).Status, 200);
  // The timing goes in through the other server, so a complete leaderboard needs what both of them
  // stored.
  EXPECT_EQ(Post(UrlB, "/api/v1/runs", Body({Record(3)}), Bearer).Status, 200);
  // This record came in through B, and A must still find it in the shared database.
  EXPECT_EQ(Post(UrlA, "/api/v1/runs", Body({Record(3)}), Bearer).Body.find("duplicate") !=
                std::string::npos,
            true);
  const THttpAnswer FromA = Get(UrlA, "/api/v1/leaderboard");
  const THttpAnswer FromB = Get(UrlB, "/api/v1/leaderboard");
  ASSERT_EQ(FromA.Status, 200);
  // The bodies are compared as text, so order and formatting must agree as well as the figures.
  EXPECT_EQ(FromA.Body, FromB.Body);
  const json Kernels = json::parse(FromA.Body).at("classes").at(0).at("kernels");
  ASSERT_EQ(Kernels.size(), 2u) << FromA.Body;
  EXPECT_EQ(Kernels[0].at("name"), "InverseDCT_GMV_Pas_10_a");
  EXPECT_EQ(Kernels[0].at("status"), "ranked");
}

}  // namespace
}  // namespace trelvik
