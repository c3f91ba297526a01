// The leaderboard page at scale: kept between requests and made again when the records change,
// cut into pages of 50 rows, and no more than 100 rows of any untrusted uploader.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "ServerTestSupport.h"
#include "server/BoardCache.h"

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

size_t Count(const std::string& Text, const std::string& What) {
  size_t N = 0;
  for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + 1)) ++N;
  return N;
}

TEST(BoardTest, TheBoardIsMadeAgainOnlyWhenTheRecordsChange) {
  TServerTempDir Dir("board-cache");
  TServiceConfig Config;
  Config.KnownData = {KnownDataSha};
  TRunningService S(Dir.File("db.sqlite"), Config);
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
  // A duplicate changes nothing, and the board stays as it was.
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body(RankedKernels(2, 3, 10)), Token).Status, 200);
  EXPECT_EQ(Get(S.Url(), "/").Body, Get(S.Url(), "/").Body);
}

TEST(BoardTest, EachClassShowsFiftyRowsAPageWithLinksToTheNext) {
  TServerTempDir Dir("board-pages");
  TServiceConfig Config;
  Config.KnownData = {KnownDataSha};
  TRunningService S(Dir.File("db.sqlite"), Config);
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
  TServiceConfig Config;
  Config.KnownData = {KnownDataSha};
  TRunningService S(Dir.File("db.sqlite"), Config);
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

}  // namespace
}  // namespace trelvik
