// The leaderboard page at scale: kept between requests and made again when the records change,
// cut into pages of 50 rows, and no more than 100 rows of any untrusted uploader.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "ServerTestSupport.h"
#include "server/BoardCache.h"
#include "server/NameDisplay.h"
#include "server/RecordRows.h"

namespace trelvik {
namespace {

using json = nlohmann::json;

const TFixtureMachine Alder{"alder", "12th Gen Intel(R) Core(TM) i7-12700", "Blended_AVX2"};

std::string Name(int I) {
  char Text[40];
  std::snprintf(Text, sizeof Text, "InverseDCT_K%03d_Pas_%d_a", I, I);
  return Text;
}

// A validation, a conformance run and a checked timing of the reference and of kernels From to
// To - 1, the later ones slower, so each ranks where its number says.
std::vector<TRunResult> RankedKernels(int From, int To, int Seq) {
  TRunResult Validation = FixtureRun(Alder, "validation", Seq);
  TRunResult Conformance = FixtureRun(Alder, "measurement", Seq + 1);
  TRunResult Timing = FixtureRun(Alder, "measurement", Seq + 2);
  Timing.Timing = TTimingSummary{10, 0.05, "unknown", std::nullopt, {}, {}};
  std::vector<std::string> Names = {"InverseDCT_Ref_Pas_1_a"};
  for (int I = From; I < To; ++I) Names.push_back(Name(I));
  for (size_t I = 0; I < Names.size(); ++I) {
    TKernelResult V;
    V.Name = Names[I];
    V.Digit = "0";
    V.Passed = true;
    Validation.Kernels.push_back(V);
    TKernelResult C = V;
    C.Passed.reset();
    C.Conformance = TConformanceRecord{1, 100000, 0, 0, true, std::nullopt, std::nullopt};
    Conformance.Kernels.push_back(C);
    Timing.Kernels.push_back(
        FixtureKernel(Names[I], I == 0 ? 1000 : 2.0 + From + static_cast<double>(I), true));
  }
  return {Validation, Conformance, Timing};
}

// A service that knows the fixtures' data file.
TServiceConfig Known() {
  TServiceConfig Config;
  Config.KnownData = {KnownDataSha};
  return Config;
}

size_t Count(const std::string& Text, const std::string& What) {
  size_t N = 0;
  for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + 1)) ++N;
  return N;
}

TEST(BoardTest, TheBoardIsMadeAgainOnlyWhenTheRecordsChange) {
  TServerTempDir Dir("board-cache");
  TRunningService S(Dir.File("db.sqlite"), Known());
  const std::string Token = S.Store().AddToken("lab", true);
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body(RankedKernels(0, 2, 1)), Token).Status, 200);
  const THttpAnswer First = Get(S.Url(), "/");
  ASSERT_EQ(First.Status, 200);
  EXPECT_NE(First.Body.find(Name(1)), std::string::npos);
  EXPECT_EQ(First.Body.find(Name(2)), std::string::npos);
  {
    TStore::TLease Db = S.Store().Lease();
    const std::string Before = BoardVersion(*Db);
    EXPECT_EQ(BoardVersion(*Db), Before);
    S.Store().AddToken("other", false);
    const std::string WithToken = BoardVersion(*Db);
    EXPECT_NE(WithToken, Before);
    S.Store().RevokeToken("other");
    EXPECT_NE(BoardVersion(*Db), WithToken);
  }
  // Each change of the records is on the next page at once, in the page and the API.
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body(RankedKernels(2, 3, 10)), Token).Status, 200);
  EXPECT_NE(Get(S.Url(), "/").Body.find(Name(2)), std::string::npos);
  EXPECT_NE(Get(S.Url(), "/api/v1/leaderboard").Body.find(Name(2)), std::string::npos);
  // Records removed without a newer run (a revoked token's, purged) leave the board within a
  // second.
  const std::string Guest = S.Store().AddToken("guest", false);
  TRunResult Extra = FixtureRun({"gone", "Gone CPU", "Blended_SSE2"}, "measurement", 50);
  Extra.Kernels = {FixtureKernel(Name(7), 5, true)};
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body({Extra}), Guest).Status, 200);
  S.Store().RevokeToken("guest");
  EXPECT_NE(Get(S.Url(), "/").Body.find(Name(7)), std::string::npos);
  EXPECT_TRUE(S.Store().PurgeToken("guest").Found);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(Get(S.Url(), "/").Body.find(Name(7)), std::string::npos);
  // A duplicate changes nothing, and the board stays as it was.
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body(RankedKernels(2, 3, 10)), Token).Status, 200);
  EXPECT_EQ(Get(S.Url(), "/").Body, Get(S.Url(), "/").Body);
}

TEST(BoardTest, EachClassShowsFiftyRowsAPageWithLinksToTheNext) {
  TServerTempDir Dir("board-pages");
  TRunningService S(Dir.File("db.sqlite"), Known());
  const std::string Token = S.Store().AddToken("lab", true);
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body(RankedKernels(0, 119, 1)), Token).Status, 200);
  const json Board = json::parse(Get(S.Url(), "/api/v1/leaderboard").Body);
  ASSERT_EQ(Board.at("classes").at(0).at("kernels").size(), 120u);  // the API has them all

  struct TCase {
    const char* Path;
    int First, Last;  // the kernels of the page, by number (0: the reference, ranked last)
    bool Next;
  } Cases[] = {{"/", 0, 49, true}, {"/?page=2", 50, 99, true}, {"/?page=3", 100, 118, false}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Path);
    const THttpAnswer Page = Get(S.Url(), C.Path);
    ASSERT_EQ(Page.Status, 200);
    for (int I = 0; I < 119; ++I)
      EXPECT_EQ(Page.Body.find(">" + Name(I) + "<") != std::string::npos,
                I >= C.First && I <= C.Last)
          << Name(I);
    // The reference is the slowest: the 120th row, on the last page.
    EXPECT_EQ(Page.Body.find(">InverseDCT_Ref_Pas_1_a<") != std::string::npos, !C.Next);
    EXPECT_NE(Page.Body.find("Ranked: rows " + std::to_string(C.First + 1) + "&ndash;"),
              std::string::npos);
    EXPECT_EQ(Page.Body.find("next rows") != std::string::npos, C.Next);
  }
  EXPECT_NE(Get(S.Url(), "/?page=2").Body.find("<td>51</td>"), std::string::npos);
  for (const char* Bad : {"/?page=0", "/?page=x", "/?page=-1"})
    EXPECT_EQ(Get(S.Url(), Bad).Status, 400) << Bad;
  EXPECT_EQ(Get(S.Url(), "/?page=9").Status, 200);
}

TEST(BoardTest, NoUntrustedUploaderShowsMoreThanAHundredRows) {
  TServerTempDir Dir("board-untrusted");
  TRunningService S(Dir.File("db.sqlite"), Known());
  const std::string Lab = S.Store().AddToken("lab", true);
  const std::string Guest = S.Store().AddToken("guest", false);
  const std::string Other = S.Store().AddToken("other-guest", false);
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body(RankedKernels(0, 3, 1)), Lab).Status, 200);
  // The untrusted timing of 150 kernels on two machines of another class each.
  std::vector<TRunResult> Flood;
  for (const char* Host : {"flood-1", "flood-2"}) {
    TRunResult Run = FixtureRun({Host, "Flood CPU", "Blended_SSE2"}, "measurement", 100);
    for (int I = 0; I < 75; ++I) Run.Kernels.push_back(FixtureKernel(Name(I), 3 + I, true));
    Flood.push_back(Run);
  }
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body(Flood), Guest).Status, 200);
  TRunResult Few = FixtureRun({"few", "Few CPU", "Blended_SSE2"}, "measurement", 200);
  Few.Kernels = {FixtureKernel(Name(1), 5, true)};
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body({Few}), Other).Status, 200);

  const json Board = json::parse(Get(S.Url(), "/api/v1/leaderboard").Body);
  std::map<std::string, int> Rows;
  for (const json& C : Board.at("classes"))
    for (const json& K : C.at("kernels"))
      ++Rows[K.at("machines").at(0).at("uploader").get<std::string>()];
  EXPECT_EQ(Rows["guest"], 100);
  EXPECT_EQ(Rows["other-guest"], 1);
  EXPECT_EQ(Rows["lab"], 4);
  std::string All;
  for (int Page = 1; Page <= 3; ++Page) All += Get(S.Url(), "/?page=" + std::to_string(Page)).Body;
  EXPECT_EQ(Count(All, "guest (untrusted)"), 100u + 1u);
  EXPECT_NE(All.find("50 more rows of the untrusted uploader guest are not shown"),
            std::string::npos);
}

// The pages lead to each other: a machine's runs to their diff, the diff to both machines, the
// kernel chart with its axes and a legend entry per machine; long and look-alike names stay
// readable and apart.
TEST(BoardTest, PagesLinkUpAndNamesStayApart) {
  TServerTempDir Dir("board-links");
  TRunningService S(Dir.File("db.sqlite"), Known());
  const std::string Token = S.Store().AddToken("lab", true);
  const TFixtureMachine Birch{"birch", "AMD Ryzen 9 7950X 16-Core Processor", "Blended_AVX2",
                              0xa60f12, 16};
  const std::string Long = "InverseDCT_" + std::string(80, 'L') + "_Pas_7_a";
  const std::string LookAlike = "InverseDCT_K001_Pas_l_a";  // l where Name(1) has 1
  std::vector<TRunResult> Runs = RankedKernels(0, 2, 1);    // records 1 to 3 on Alder
  for (const std::string& N : {Long, LookAlike}) {
    Runs[0].Kernels.push_back(FixtureKernel(N, 8, true));
    Runs[0].Kernels.back().Timing.reset();
    Runs[0].Kernels.back().TimingChecks.reset();
    Runs[2].Kernels.push_back(FixtureKernel(N, 8, true));
  }
  TRunResult Later = Runs[2];  // record 4: Alder timed again
  Later.Time = "2026-12-03T10:00:00Z";
  TRunResult Other = Runs[2];  // record 5: the same kernels on Birch
  Other.Machine.HostName = Birch.Host;
  Other.Machine.Cpu.Brand = Birch.Brand;
  Other.Machine.Cpu.Signature = Birch.Signature;
  Other.Machine.Cpu.Cores = Birch.Cores;
  Runs.push_back(Later);
  Runs.push_back(Other);
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body(Runs), Token).Status, 200);
  const std::string AlderId =
      MachineId("lab", Alder.Signature, Alder.Brand, Alder.Cores, Alder.Host);
  const std::string BirchId =
      MachineId("lab", Birch.Signature, Birch.Brand, Birch.Cores, Birch.Host);

  const THttpAnswer Machine = Get(S.Url(), "/machines/" + AlderId);
  ASSERT_EQ(Machine.Status, 200);
  // Newest first; each run compared with the one before it of its kind, none for the first.
  EXPECT_NE(Machine.Body.find("<a href=\"/diff?a=3&amp;b=4\">with run 3</a>"), std::string::npos)
      << Machine.Body;
  EXPECT_NE(Machine.Body.find("/diff?a=2&amp;b=3\""), std::string::npos);
  EXPECT_EQ(Machine.Body.find("b=2\""), std::string::npos);  // the first measurement
  EXPECT_EQ(Machine.Body.find("b=1\""), std::string::npos);  // the only validation

  const THttpAnswer Diff = Get(S.Url(), "/diff?a=4&b=5");
  ASSERT_EQ(Diff.Status, 200);
  for (const std::string& Id : {AlderId, BirchId})
    EXPECT_NE(Diff.Body.find("href=\"/machines/" + Id + "\""), std::string::npos) << Id;
  EXPECT_NE(Diff.Body.find(Birch.Brand), std::string::npos);
  EXPECT_NE(Diff.Body.find("different machines"), std::string::npos);

  const std::string Kernel =
      Get(S.Url(), "/kernels/" + KernelId(KernelKey(Runs[2], Runs[2].Kernels[1]))).Body;
  EXPECT_NE(Kernel.find(">median ns/block</text>"), std::string::npos);
  EXPECT_NE(Kernel.find("runs in the order stored"), std::string::npos);
  EXPECT_NE(Kernel.find("machine " + AlderId + "</text>"), std::string::npos);
  EXPECT_NE(Kernel.find("machine " + BirchId + "</text>"), std::string::npos);

  const std::string Board = Get(S.Url(), "/").Body;
  EXPECT_NE(Board.find("title=\"" + Long + "\">" + Long.substr(0, NAMESHOWN - 1) + "&hellip;"),
            std::string::npos);
  EXPECT_EQ(Board.find(">" + Long + "<"), std::string::npos);
  for (const size_t K : {2u, 4u}) {  // Name(1) and its look-alike, told apart by their ids
    const TKernelResult& Of = Runs[2].Kernels[K];
    EXPECT_NE(Board.find(">" + Of.Name + "</a> <span class=\"sha\">SHA-256 " +
                         KernelId(KernelKey(Runs[2], Of)) + "</span>"),
              std::string::npos)
        << Of.Name;
  }
  EXPECT_EQ(Board.find(">" + Name(0) + "</a> <span"), std::string::npos);
}

}  // namespace
}  // namespace trelvik
