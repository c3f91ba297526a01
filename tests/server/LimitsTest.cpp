// The service's limits and faults: bodies too large (with a length or in chunks), too many
// records, too many requests, a client too slow, a database that cannot take the write; and
// every acknowledged record of many concurrent uploaders stored exactly once.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include <httplib.h>

#include "ServerTestSupport.h"

namespace trelvik {
namespace {

using json = nlohmann::json;

const TFixtureMachine Alder{"alder", "12th Gen Intel(R) Core(TM) i7-12700", "Blended_AVX2"};

TRunResult Record(int Seq) {
  TRunResult Run = FixtureRun(Alder, "validation", Seq);
  Run.Kernels = {FixtureKernel("InverseDCT_Ref_Pas_1_a", 10, true)};
  Run.Kernels[0].Reason = std::to_string(Seq);  // distinct records
  return Run;
}

std::vector<TRunResult> Records(int From, int Count) {
  std::vector<TRunResult> Out;
  for (int I = 0; I < Count; ++I) Out.push_back(Record(From + I));
  return Out;
}

size_t Stored(TStore& Store) {
  size_t N = 0;
  Store.Export([&](const std::string&) { ++N; });
  return N;
}

// A raw connection to the service, for what a well-behaved client never does.
class TRawClient {
 public:
  // From Source, another loopback address than the service's own when given.
  explicit TRawClient(int Port, const char* Source = nullptr)
      : FFd(socket(AF_INET, SOCK_STREAM, 0)) {
    if (Source) {
      sockaddr_in From{};
      From.sin_family = AF_INET;
      inet_pton(AF_INET, Source, &From.sin_addr);
      bind(FFd, reinterpret_cast<sockaddr*>(&From), sizeof From);
    }
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(static_cast<uint16_t>(Port));
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Connected = connect(FFd, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0;
  }
  ~TRawClient() { close(FFd); }
  bool Send(const std::string& Text) {
    return ::send(FFd, Text.data(), Text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Text.size());
  }
  // What the server sends until it closes or Seconds pass.
  std::string Receive(int Seconds) {
    timeval T{Seconds, 0};
    setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &T, sizeof T);
    std::string Out;
    char Buffer[4096];
    for (ssize_t N; (N = recv(FFd, Buffer, sizeof Buffer, 0)) > 0;)
      Out.append(Buffer, static_cast<size_t>(N));
    return Out;
  }
  bool Connected = false;

 private:
  int FFd;
};

TEST(LimitsTest, EachLimitGivesItsStatusAndStoresNothing) {
  TServerTempDir Dir("limits");
  TServiceConfig Config;
  Config.Limits.BodyBytes = 64 * 1024;
  Config.Limits.RecordsPerRequest = 5;
  Config.Limits.RequestsPerMinute = 3;
  TRunningService S(Dir.File("db.sqlite"), Config);
  const std::string Limits = S.Store().AddToken("limits", true);
  const std::string Rate = S.Store().AddToken("rate", true);
  std::string Big = Body(Records(0, 5));
  while (Big.size() <= Config.Limits.BodyBytes) Big += std::string(1000, ' ') + "\n";
  struct TCase {
    const char* Name;
    std::string Body;
    bool Chunked;
    int Status;
  } Cases[] = {
      {"a body over the limit", Big, false, 413},
      {"a chunked body over the limit", Big, true, 413},
      {"more records than a request may hold", Body(Records(10, 6)), false, 413},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const THttpAnswer R = Post(S.Url(), "/api/v1/runs", C.Body, Limits, C.Chunked);
    EXPECT_EQ(R.Status, C.Status) << R.Body;
  }
  EXPECT_EQ(Stored(S.Store()), 0u);
  // Within the limits a chunked body is as good as one with a length.
  EXPECT_EQ(Post(S.Url(), "/api/v1/runs", Body(Records(20, 5)), Rate, true).Status, 200);
  EXPECT_EQ(Post(S.Url(), "/api/v1/runs", Body(Records(30, 1)), Rate).Status, 200);
  EXPECT_EQ(Post(S.Url(), "/api/v1/runs", Body(Records(31, 1)), Rate).Status, 200);
  const THttpAnswer Over = Post(S.Url(), "/api/v1/runs", Body(Records(32, 1)), Rate);
  EXPECT_EQ(Over.Status, 429) << Over.Body;
  EXPECT_EQ(Stored(S.Store()), 7u);
}

TEST(LimitsTest, ASlowClientIsCutOffAndHoldsNoMoreThanItsShareOfTheService) {
  TServerTempDir Dir("slow");
  TServiceConfig Config;
  Config.Limits.RequestSeconds = 1;
  Config.Limits.ConnectionsPerAddress = 1;
  TRunningService S(Dir.File("db.sqlite"), Config);
  const std::string Token = S.Store().AddToken("slow", true);
  const std::string Line = ToJson(Record(1)) + "\n";
  TRawClient Slow(S.Port());
  ASSERT_TRUE(Slow.Connected);
  ASSERT_TRUE(Slow.Send("POST /api/v1/runs HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + Token +
                        "\r\nContent-Length: " + std::to_string(Line.size()) + "\r\n\r\n"));
  const auto Start = std::chrono::steady_clock::now();
  std::atomic<bool> Done{false};
  std::thread Trickle([&] {
    for (size_t I = 0; I < Line.size() && !Done; ++I) {
      if (!Slow.Send(Line.substr(I, 1))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // While the slow upload holds this address's one slot, a second request of it waits its turn.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Get(S.Url(), "/").Status, 429);
  const std::string Answer = Slow.Receive(5);
  Done = true;
  Trickle.join();
  const double Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  EXPECT_EQ(Answer.rfind("HTTP/1.1 408", 0), 0u) << Answer;
  EXPECT_LT(Seconds, 4.0);
  EXPECT_EQ(Stored(S.Store()), 0u);
  EXPECT_EQ(Get(S.Url(), "/").Status, 200);
}

TEST(LimitsTest, ADatabaseThatCannotBeWrittenGets503AndNothingUnstoredIsAcknowledged) {
  TServerTempDir Dir("readonly");
  const std::string Path = Dir.File("db.sqlite");
  std::string Token;
  {
    TStore Store(Path);
    Token = Store.AddToken("alice", true);
  }
  {
    TRunningService ReadOnly("file:" + Path + "?mode=ro");
    const THttpAnswer R = Post(ReadOnly.Url(), "/api/v1/runs", Body(Records(0, 3)), Token);
    EXPECT_EQ(R.Status, 503) << R.Body;
    EXPECT_EQ(R.Body.find("accepted"), std::string::npos) << R.Body;
    EXPECT_EQ(Get(ReadOnly.Url(), "/").Status, 200);
  }
  // A file that may grow by a few pages only: uploads are acknowledged until it is full, then
  // refused, and what was acknowledged is exactly what is stored.
  TDatabaseOptions Small;
  {
    TStore Store(Path);
    TStore::TLease Db = Store.Lease();
    Small.SqliteMaxPages = std::stoll(Db->Query("PRAGMA page_count").at(0).at(0).value()) + 12;
  }
  TRunningService S(Path, {}, Small);
  std::set<std::string> Acknowledged;
  int Refused = 0;
  for (int I = 0; I < 200 && Refused < 3; ++I) {
    const std::vector<TRunResult> Batch = Records(100 + 4 * I, 4);
    const THttpAnswer R = Post(S.Url(), "/api/v1/runs", Body(Batch), Token);
    if (R.Status == 200) {
      for (const TRunResult& Run : Batch) Acknowledged.insert(CanonicalJson(Run));
    } else {
      EXPECT_EQ(R.Status, 503) << R.Body;
      ++Refused;
    }
  }
  EXPECT_EQ(Refused, 3);
  EXPECT_FALSE(Acknowledged.empty());
  std::set<std::string> Exported;
  S.Store().Export([&](const std::string& L) { Exported.insert(L); });
  EXPECT_EQ(Exported, Acknowledged);
}

// Beyond loopback only TLS is served; on loopback TLS works as well, with the certificate given.
TEST(LimitsTest, TheServiceSpeaksTlsWithTheCertificateItIsGiven) {
  TServerTempDir Dir("tls");
  const std::string Cert = Dir.File("cert.pem"), Key = Dir.File("key.pem");
  const std::string Make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
      Key + "' -out '" + Cert + "' >/dev/null 2>&1";
  if (std::system(Make.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a test certificate";
  TServiceConfig Config;
  Config.TlsCert = Cert;
  Config.TlsKey = Key;
  Config.Limits.HeaderSeconds = 1;
  TRunningService S(Dir.File("db.sqlite"), Config);
  ASSERT_EQ(S.Url().rfind("https://127.0.0.1:", 0), 0u) << S.Url();
  httplib::Client Tls(S.Url());
  Tls.set_ca_cert_path(Cert.c_str());
  Tls.enable_server_certificate_verification(true);
  const httplib::Result Page = Tls.Get("/api/v1/leaderboard");
  ASSERT_TRUE(Page) << httplib::to_string(Page.error());
  EXPECT_EQ(Page->status, 200);
  // Plain HTTP on the TLS port gets no page.
  EXPECT_NE(Get("http://127.0.0.1:" + std::to_string(S.Port()), "/").Status, 200);
  // A client that never starts its handshake is cut off at the headers' deadline.
  TRawClient Silent(S.Port());
  ASSERT_TRUE(Silent.Connected);
  const auto Start = std::chrono::steady_clock::now();
  Silent.Receive(30);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count(),
            Config.Limits.HeaderSeconds + 2.0);
  TServiceConfig Half;
  Half.TlsCert = Cert;
  EXPECT_THROW(TRunningService(Dir.File("db2.sqlite"), Half), EConvertError);
}

// The attack of a client that opens many connections and sends their headers a byte at a time:
// its connections beyond its share are refused at accept, the others are cut off at the
// headers' deadline however steadily they trickle, and a client of another address is served
// promptly all the while.
TEST(LimitsTest, SlowHeadersFromOneAddressNeitherHoldTheServiceNorOutlastTheirDeadline) {
  TServerTempDir Dir("slow-headers");
  TServiceConfig Config;
  Config.Limits.HeaderSeconds = 1;
  Config.Limits.ConnectionsPerAddress = 4;
  Config.Threads = 6;
  TRunningService S(Dir.File("db.sqlite"), Config);
  std::vector<std::unique_ptr<TRawClient>> Slow;
  for (int I = 0; I < 16; ++I) {
    Slow.push_back(std::make_unique<TRawClient>(S.Port(), "127.0.0.2"));
    ASSERT_TRUE(Slow.back()->Connected);
  }
  const auto Start = std::chrono::steady_clock::now();
  std::atomic<bool> Done{false};
  std::thread Trickle([&] {
    const std::string Request =
        "GET / HTTP/1.1\r\nHost: x\r\nX-Padding: " + std::string(200, 'a') + "\r\n\r\n";
    for (size_t I = 0; I < Request.size() && !Done; ++I) {
      for (auto& C : Slow) C->Send(Request.substr(I, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int I = 0; I < 5; ++I) {
    const auto Asked = std::chrono::steady_clock::now();
    EXPECT_EQ(Get(S.Url(), "/").Status, 200);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - Asked).count(), 0.5);
  }
  int Refused = 0, CutOff = 0;
  for (auto& C : Slow) {
    const std::string Answer = C->Receive(5);
    if (Answer.rfind("HTTP/1.1 429", 0) == 0)
      ++Refused;
    else
      ++CutOff;
    EXPECT_EQ(Answer.find("200 OK"), std::string::npos) << Answer;
  }
  const double Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  Done = true;
  Trickle.join();
  EXPECT_EQ(Refused, 12);
  EXPECT_EQ(CutOff, 4);
  // The trickle would take 12 s to finish the headers.
  EXPECT_LT(Seconds, 3.5);
}

TEST(LimitsTest, ARequestForManyRangesIsRefusedAndOneRangeIsServed) {
  TServerTempDir Dir("ranges");
  TRunningService S(Dir.File("db.sqlite"));
  httplib::Client C(S.Url());
  std::string Many = "bytes=0-";
  for (int I = 1; I < 2600; ++I) Many += ",0-";
  const httplib::Result Refused = C.Get("/", {{"Range", Many}});
  ASSERT_TRUE(Refused);
  EXPECT_EQ(Refused->status, 416);
  EXPECT_LT(Refused->body.size(), 200u) << Refused->body;
  const httplib::Result Two = C.Get("/api/v1/leaderboard", {{"Range", "bytes=0-3,5-9"}});
  ASSERT_TRUE(Two);
  EXPECT_EQ(Two->status, 416);
  // One range may be served as asked or ignored; either way it is the page once.
  const httplib::Result One = C.Get("/api/v1/leaderboard", {{"Range", "bytes=0-4"}});
  ASSERT_TRUE(One);
  EXPECT_TRUE(One->status == 200 || One->status == 206) << One->status;
  EXPECT_EQ(One->body.rfind("{\"cla", 0), 0u) << One->body;
}

TEST(LimitsTest, APortInUseIsAnErrorWithItsReason) {
  TServerTempDir Dir("port");
  TRunningService First(Dir.File("db.sqlite"));
  const std::string Listen = "127.0.0.1:" + std::to_string(First.Port());
  const TToolRun Second =
      RunServerTool({"serve", "--database=" + Dir.File("db2.sqlite"), "--listen=" + Listen});
  EXPECT_EQ(Second.Exit, 1);
  EXPECT_EQ(Second.Out, "");
  EXPECT_EQ(Second.Err,
            "trelvik-server: cannot listen on " + Listen + ": Address already in use\n");
}

class ConcurrentUploadTest : public ::testing::TestWithParam<std::string> {};

// Every acknowledged record is stored exactly once when many uploaders write at the same time,
// some of them sending the same records.
TEST_P(ConcurrentUploadTest, EveryAcknowledgedRecordIsStoredExactlyOnce) {
  if (GetParam() == "postgresql" && !TPostgres::Get().Available())
    GTEST_SKIP() << "PostgreSQL cannot be started here: " << TPostgres::Get().Unavailable();
  TServerTempDir Dir("concurrent");
  TServiceConfig Config;
  Config.Threads = 8;
  Config.Limits.ConnectionsPerAddress = 64;
  Config.Limits.RequestsPerMinute = 10000;
  TRunningService S(NewDatabase(GetParam(), Dir), Config);
  const std::string Token = S.Store().AddToken("load", true);
  constexpr int Uploaders = 8, Batches = 3, PerBatch = 5;
  std::mutex Mutex;
  std::map<std::string, int> Accepted;  // canonical form -> times answered "accepted"
  std::set<std::string> Acknowledged;
  std::vector<std::thread> Threads;
  for (int U = 0; U < Uploaders; ++U)
    Threads.emplace_back([&, U] {
      for (int B = 0; B < Batches; ++B) {
        // Pairs of uploaders send the same records, so duplicates race each other.
        const std::vector<TRunResult> Batch = Records(((U / 2) * Batches + B) * PerBatch, PerBatch);
        const THttpAnswer R = Post(S.Url(), "/api/v1/runs", Body(Batch), Token);
        if (R.Status != 200) continue;
        const json Lines = json::parse(R.Body).at("lines");
        const std::lock_guard<std::mutex> Lock(Mutex);
        for (size_t I = 0; I < Batch.size(); ++I) {
          Acknowledged.insert(CanonicalJson(Batch[I]));
          if (Lines.at(I).at("status") == "accepted") ++Accepted[CanonicalJson(Batch[I])];
        }
      }
    });
  for (std::thread& T : Threads) T.join();
  EXPECT_EQ(Acknowledged.size(), static_cast<size_t>(Uploaders / 2 * Batches * PerBatch));
  for (const auto& [Record, Times] : Accepted) EXPECT_EQ(Times, 1);
  std::multiset<std::string> Exported;
  S.Store().Export([&](const std::string& L) { Exported.insert(L); });
  EXPECT_EQ(Exported.size(), Acknowledged.size());
  EXPECT_EQ(std::set<std::string>(Exported.begin(), Exported.end()), Acknowledged);
}

INSTANTIATE_TEST_SUITE_P(Backends, ConcurrentUploadTest, ::testing::ValuesIn(Backends()),
                         [](const auto& Info) { return Info.param; });

}  // namespace
}  // namespace trelvik
