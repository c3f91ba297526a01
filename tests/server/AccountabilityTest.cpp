// Who uploaded what: the access log, the records behind each ranked row, removing a token's
// records, and records of the first schema carried into the per-uploader one.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "ServerTestSupport.h"
#include "base/Sha256.h"
#include "server/Migrations.h"
#include "server/RecordRows.h"

namespace trelvik {
namespace {

using json = nlohmann::json;

// The tests share this one machine, so where the board shows two machines they differ by uploader
// alone.
const TFixtureMachine Alder{"alder", "12th Gen Intel(R) Core(TM) i7-12700", "Blended_AVX2"};
const std::string Ref = "InverseDCT_Ref_Pas_1_a";
const std::string Fast = "InverseDCT_Fast_Pas_2_a";

// The three records that together make the kernels ranked, numbered Seq to Seq + 2, so calls for
// different records need numbers at least 3 apart. The timing comes last, at index 2, with Fast at
// 5 against 10 for Ref.
std::vector<TRunResult> RankingRuns(int Seq) {
  return {ValidationRun(Alder, Seq, {Ref, Fast}), ConformanceRun(Alder, Seq + 1, {Ref, Fast}),
          TimingRun(Alder, Seq + 2, {FixtureKernel(Ref, 10, true), FixtureKernel(Fast, 5, true)})};
}

std::vector<json> LogLines(const std::string& File, size_t Want) {
  // httplib logs a request after its answer went out: wait a little for the line.
  std::vector<json> Lines;
  // At most 199 waits of 10 ms, about 2 s. After that the lines found so far are returned, perhaps
  // fewer than Want, so callers check the count.
  for (int Try = 0; Try < 200 && Lines.size() < Want; ++Try) {
    if (Try) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Each try reads the file again from its start, so lines of the last try would otherwise be
    // counted twice.
    Lines.clear();
    std::ifstream In(File);
    for (std::string L; std::getline(In, L);) Lines.push_back(json::parse(L));
  }
  return Lines;
}

class AccountabilityTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before a database is made, and the test body does not run.
    if (GetParam() == "postgresql" && !TPostgres::Get().Available())
      GTEST_SKIP() << "PostgreSQL cannot be started here: " << TPostgres::Get().Unavailable();
    Database = NewDatabase(GetParam(), Dir);
  }
  // Made anew for each test, as the fixture is, so neither records nor logs pass from one test to
  // the next.
  TServerTempDir Dir{"account"};
  std::string Database;
};

TEST_P(AccountabilityTest, TheAccessLogNamesTokenRouteStatusAndRecordsAndHoldsNoToken) {
  TServiceConfig Config;
  Config.AccessLog = Dir.File("access.jsonl");
  TRunningService S(Database, Config);
  const std::string Token = S.Store().AddToken("alice", true);
  // One good record and one line that is no JSON: the answer is 422, yet the log is expected to
  // count 1 record.
  std::string Body = ToJson(ValidationRun(Alder, 1, {Ref})) + "\nnot json\n";
  // Each request waits for the line of the one before: a line is written after its answer.
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body, Token).Status, 422);
  ASSERT_EQ(LogLines(Config.AccessLog, 1).size(), 1u);
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body, Token + "0").Status, 401);
  ASSERT_EQ(LogLines(Config.AccessLog, 2).size(), 2u);
  // A token pasted into a path by mistake is not kept either.
  ASSERT_EQ(Get(S.Url(), "/machines/" + Token).Status, 404);
  ASSERT_EQ(LogLines(Config.AccessLog, 3).size(), 3u);
  ASSERT_EQ(Get(S.Url(), "/").Status, 200);

  const std::vector<json> Lines = LogLines(Config.AccessLog, 4);
  ASSERT_EQ(Lines.size(), 4u);
  // The name is null where no known token came with the request, as with the altered one. In the
  // path the prefix trv_ stays and the rest is replaced.
  const std::tuple<json, std::string, int, int> Expected[] = {
      {"alice", "POST /api/v1/runs", 422, 1},
      {nullptr, "POST /api/v1/runs", 401, 0},
      {nullptr, "GET /machines/trv_[redacted]", 404, 0},
      {nullptr, "GET /", 200, 0},
  };
  for (size_t I = 0; I < 4; ++I) {
    SCOPED_TRACE(I);
    const auto& [Name, Route, Status, Records] = Expected[I];
    EXPECT_EQ(Lines[I].at("token"), Name);
    EXPECT_EQ(Lines[I].at("route"), Route);
    EXPECT_EQ(Lines[I].at("status"), Status);
    EXPECT_EQ(Lines[I].at("records"), Records);
    EXPECT_EQ(Lines[I].at("address"), "127.0.0.1");
    // The length of a UTC time to the second, as in 2026-01-01T00:00:00Z.
    EXPECT_EQ(Lines[I].at("time").get<std::string>().size(), 20u);
  }
  std::ifstream In(Config.AccessLog);
  // The raw text is searched, so a token in a field not compared above is found too. The extra
  // parentheses keep this from being read as a function declaration.
  const std::string Whole((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  // Searched without its 4-character prefix, which the redacted path rightly still holds.
  EXPECT_EQ(Whole.find(Token.substr(4)), std::string::npos);
  EXPECT_EQ(Whole.find(Sha256Hex(Token)), std::string::npos);
}

TEST_P(AccountabilityTest, ARankedRowNamesItsUploaderAndServesItsRecordAsStored) {
  TRunningService S(Database);
  const std::vector<TRunResult> Runs = RankingRuns(1);
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body(Runs), S.Store().AddToken("lab", true)).Status, 200);
  const json Entry =
      json::parse(Get(S.Url(), "/api/v1/leaderboard").Body).at("classes").at(0).at("kernels").at(0);
  ASSERT_EQ(Entry.at("status"), "ranked");
  const json& M = Entry.at("machines").at(0);
  EXPECT_EQ(M.at("uploader"), "lab");
  const THttpAnswer Record = Get(S.Url(), M.at("record").get<std::string>());
  ASSERT_EQ(Record.Status, 200);
  // The row leads to the timing record, the third one sent, and the body is its canonical JSON
  // with a line end added.
  EXPECT_EQ(Record.Body, CanonicalJson(Runs[2]) + "\n");
  EXPECT_EQ(Get(S.Url(), "/api/v1/runs/99").Status, 404);
  const THttpAnswer Page = Get(S.Url(), "/");
  // The database is new, so the third record stored has the id 3.
  EXPECT_NE(Page.Body.find("by lab, <a href=\"/api/v1/runs/3\">record 3</a>"), std::string::npos)
      << Page.Body;
}

TEST_P(AccountabilityTest, PurgingATokenRemovesItsRecordsRowsAndMachinesAndNothingElse) {
  TRunningService S(Database);
  const std::string Lab = S.Store().AddToken("lab", true);
  const std::string Gone = S.Store().AddToken("gone", true);
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body(RankingRuns(1)), Lab).Status, 200);
  // The same records by another token are that token's own and go with it.
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body(RankingRuns(1)), Gone).Status, 200);
  ASSERT_EQ(json::parse(Get(S.Url(), "/api/v1/leaderboard").Body)["classes"][0]["kernels"][0]
                .at("machines")
                .size(),
            2u);
  // Purging also ends the token itself: the upload below gets 401. It sends records numbered from
  // 7, which were not stored before, so the answer cannot come from their being duplicates.
  const TPurged P = S.Store().PurgeToken("gone");
  EXPECT_TRUE(P.Found);
  EXPECT_EQ(P.Records, 3);
  EXPECT_FALSE(S.Store().PurgeToken("nobody").Found);
  EXPECT_EQ(Post(S.Url(), "/api/v1/runs", Body(RankingRuns(7)), Gone).Status, 401);
  const json Board = json::parse(Get(S.Url(), "/api/v1/leaderboard").Body);
  // Searched with its quotes, so that the name is matched as a whole JSON string and not as part
  // of another word.
  EXPECT_EQ(Board.dump().find("\"gone\""), std::string::npos) << Board;
  EXPECT_EQ(Board["classes"][0]["kernels"][0].at("machines").size(), 1u);
  std::vector<std::string> Left;
  S.Store().Export([&](const std::string& L) { Left.push_back(L); });
  EXPECT_EQ(Left.size(), 3u);
  TStore::TLease Db = S.Store().Lease();
  EXPECT_TRUE(Db->Query("SELECT id FROM machines WHERE uploader = 'gone'").empty());
  // The 3 records left name 2 kernels each, 3 * 2 = 6. Values come back from the database as text.
  EXPECT_EQ(Db->Query("SELECT COUNT(*) FROM kernel_results")[0][0], "6");
}

// A database of the first schema, made as that schema's program made it.
void WriteFirstSchema(TDatabase& Db,
                      const std::vector<std::pair<std::string, std::string>>& Records) {
  Db.Execute("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied TEXT NOT NULL)");
  // Runs the first migration's own statements for this backend. The row added after it marks
  // version 1 as applied, so that the service starts with the later ones.
  for (const std::string& Sql : Migrations().at(0).Statements(Db)) Db.Execute(Sql);
  Db.Execute("INSERT INTO schema_migrations VALUES (1, '2026-01-01T00:00:00Z')");
  int64_t Id = 0;
  for (const auto& [Uploader, Record] : Records) {
    // A made-up machine for each record, m1, m2 and so on, filled with placeholders. The real
    // identity is in the record's JSON, and the test expects the machine id that follows from it.
    const std::string Machine = "m" + std::to_string(++Id);
    Db.Execute("INSERT INTO machines VALUES (?, 'x', 'x', 'x', 1, 1, 'x', 'x')", {Machine});
    Db.Execute(
        "INSERT INTO runs (sha256, uploader, trusted, received, time, kind, machine_id,"
        " program_version, build, data_sha256, record)"
        " VALUES (?, ?, 1, '2026-01-02T00:00:00Z', 'x', 'x', ?, 'x', 'x', 'x', ?)",
        {Sha256Hex(Record), Uploader, Machine, Record});
  }
}

TEST_P(AccountabilityTest, RecordsOfTheFirstSchemaAreCarriedOverPerUploader) {
  std::vector<std::pair<std::string, std::string>> Old;
  for (const TRunResult& R : RankingRuns(1)) Old.push_back({"lab", CanonicalJson(R)});
  // A record the reader now refuses is kept apart, not lost.
  TRunResult Bad = ValidationRun(Alder, 9, {Ref});
  // The line break is a control character, which the reader refuses; the first schema's table
  // takes the text as it is.
  Bad.Kernels[0].Reason = "line\nbreak";
  Old.push_back({"lab", CanonicalJson(Bad)});
  // The database handle is a temporary that ends with this statement, before the service opens the
  // same database and carries the records over.
  WriteFirstSchema(*OpenDatabase(Database), Old);

  TRunningService S(Database);
  const json Board = json::parse(Get(S.Url(), "/api/v1/leaderboard").Body);
  const json& Entry = Board.at("classes").at(0).at("kernels").at(0);
  EXPECT_EQ(Entry.at("name"), Fast);
  EXPECT_EQ(Entry.at("status"), "ranked");
  // The id now includes the uploader, so it cannot be the m1 to m4 written into the old tables.
  EXPECT_EQ(Entry.at("machines").at(0).at("machine"),
            MachineId("lab", Alder.Signature, Alder.Brand, Alder.Cores, Alder.Host));
  TStore::TLease Db = S.Store().Lease();
  const std::vector<TDbRow> Refused =
      Db->Query("SELECT uploader, reason, record FROM refused_records");
  ASSERT_EQ(Refused.size(), 1u);
  EXPECT_EQ(Refused[0][0], "lab");
  EXPECT_NE(Refused[0][1]->find("holds a control character"), std::string::npos);
  // Kept exactly as it was stored, with the uploader and the reason beside it.
  EXPECT_EQ(Refused[0][2], CanonicalJson(Bad));
  EXPECT_EQ(Db->Query("SELECT MAX(version) FROM schema_migrations")[0][0],
            std::to_string(SCHEMAVERSION));
}

// Runs each test once per backend and puts the backend's name into the test's name, so GoogleTest
// needs these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Backends, AccountabilityTest, ::testing::ValuesIn(Backends()),
                         [](const auto& Info) { return Info.param; });

}  // namespace
}  // namespace trelvik
