// Uploads against both databases: answers per line, each record stored once, tokens, bad
// input, text that must stay text, and what ranks.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ServerTestSupport.h"
#include "base/Sha256.h"
#include "server/Pages.h"
#include "server/RecordRows.h"

namespace trelvik {
namespace {

using json = nlohmann::json;

// Drives a running service over HTTP and then checks what it kept. A test starts TRunningService
// on the database that SetUp made, gets a token straight from the store, posts records as JSON
// lines and compares the answers. It then reads the effect back through the API, the pages, an
// export or plain SQL. The fixture's parameter is a backend name, so each test runs once per entry
// of Backends() and its expectations must hold for all of them.
class UploadTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once, so no database is made and GoogleTest does not run
    // the test body. A machine without PostgreSQL therefore reports skips, not failures.
    if (GetParam() == "postgresql" && !TPostgres::Get().Available())
      GTEST_SKIP() << "PostgreSQL cannot be started here: " << TPostgres::Get().Unavailable();
    Database = NewDatabase(GetParam(), Dir);
  }
  // GoogleTest builds a new fixture object for each test, so no two tests share this directory
  // object or the database made from it. That lets tests rely on run numbers that start at 1.
  TServerTempDir Dir{"upload"};
  std::string Database;
};

// Alder and Birch have the same target and so land in one leaderboard class, while Cedar forms a
// second one. Alder's core count must stay 8, because the malformed-record test looks for that
// exact text in its JSON.
const TFixtureMachine Alder{"alder", "12th Gen Intel(R) Core(TM) i7-12700", "Blended_AVX2"};
const TFixtureMachine Birch{"birch", "12th Gen Intel(R) Core(TM) i5-12400", "Blended_AVX2", 0x906a4,
                            6};
const TFixtureMachine Cedar{"cedar", "AMD Ryzen 7 5800X", "Blended_SSE2", 0xa20f12, 8};

TEST_P(UploadTest, EveryLineIsAnsweredAndEachRecordStoredOnce) {
  TRunningService S(Database);
  const std::string Token = S.Store().AddToken("alice", true);
  const TRunResult A = ValidationRun(Alder, 1, {"InverseDCT_Ref_Pas_1_a"});
  const TRunResult B = ValidationRun(Alder, 2, {"InverseDCT_Ref_Pas_1_a"});
  std::string Twice = ToJson(A);
  // Puts a second "kind" key in front of the real one. The line is still well-formed JSON, and
  // many parsers would silently keep just one of the two values, so the refusal has to come from a
  // check for repeated keys.
  Twice.insert(Twice.find("\"kind\""), "\"kind\":\"x\",");
  // Line 3 is refused, line 4 is empty and not answered, line 5 repeats line 1.
  const std::string First = ToJson(A) + "\n" + ToJson(B) + "\r\n" + Twice + "\n\n" + ToJson(A);
  // The second record ends in CR LF and the last has no line end at all; both must still be read
  // as whole records.
  const THttpAnswer R = Post(S.Url(), "/api/v1/runs", First, Token);
  // One refused line makes the whole answer 422, but it undoes nothing: the two accepted lines
  // stay stored, as the export further down shows.
  ASSERT_EQ(R.Status, 422) << R.Body;
  const json Lines = json::parse(R.Body).at("lines");
  ASSERT_EQ(Lines.size(), 4u) << R.Body;
  const std::pair<int, const char*> Expected[] = {
      {1, "accepted"}, {2, "accepted"}, {3, "refused"}, {5, "duplicate"}};
  for (size_t I = 0; I < 4; ++I) {
    EXPECT_EQ(Lines[I].at("line"), Expected[I].first);
    EXPECT_EQ(Lines[I].at("status"), Expected[I].second);
  }
  EXPECT_EQ(Lines[2].at("reason"), "Results: field \"run.kind\" appears twice");

  // The same file again stores nothing new: the canonical form names the record, not its text.
  std::string Reordered = ToJson(B);
  // The only change is a space after the opening brace, so the text differs while the record is
  // equal. A duplicate check on the raw bytes would accept it as new.
  Reordered = "{ " + Reordered.substr(1);
  const THttpAnswer Again = Post(S.Url(), "/api/v1/runs", ToJson(A) + "\n" + Reordered, Token);
  // Duplicates are no error: a body made up of nothing else still gets 200.
  ASSERT_EQ(Again.Status, 200) << Again.Body;
  const json AgainLines = json::parse(Again.Body).at("lines");
  for (const json& L : AgainLines) EXPECT_EQ(L.at("status"), "duplicate");

  std::vector<std::string> Exported;
  S.Store().Export([&](const std::string& L) { Exported.push_back(L); });
  ASSERT_EQ(Exported.size(), 2u);
  // The export is expected in upload order, A before B, and its first line must equal the
  // canonical form byte for byte.
  EXPECT_EQ(Exported[0], CanonicalJson(A));
  EXPECT_EQ(CanonicalJson(FromJson(Exported[1])), CanonicalJson(B));
  const THttpAnswer Machine =
      Get(S.Url(), "/api/v1/machines/" +
                       MachineId("alice", Alder.Signature, Alder.Brand, Alder.Cores, "alder"));
  ASSERT_EQ(Machine.Status, 200) << Machine.Body;
  EXPECT_EQ(json::parse(Machine.Body).at("runs").at(0).at("uploader"), "alice");
}

TEST_P(UploadTest, OnlyAValidTokenUploadsAndOnlyItsHashIsKept) {
  TRunningService S(Database);
  const std::string Token = S.Store().AddToken("bob", false);
  const std::string Revoked = S.Store().AddToken("carol", true);
  ASSERT_TRUE(S.Store().RevokeToken("carol"));
  // Revoking reports whether it changed something, so a second call for the same name gives false.
  EXPECT_FALSE(S.Store().RevokeToken("carol"));
  // A name in use is refused even when the trust flag differs, so adding a token cannot change the
  // trust of an existing one.
  EXPECT_THROW(S.Store().AddToken("bob", true), Exception);
  EXPECT_THROW(S.Store().AddToken("bad name<", true), EConvertError);
  const std::string Record = ToJson(ValidationRun(Alder, 1, {"InverseDCT_Ref_Pas_1_a"}));
  // In order: no token, an unknown one, a revoked one, and a valid one with a character added. The
  // last would pass if the server compared only the beginning.
  for (const std::string& Bad : {std::string(), std::string("trv_0000"), Revoked, Token + "x"}) {
    SCOPED_TRACE(Bad);
    const THttpAnswer R = Post(S.Url(), "/api/v1/runs", Record, Bad);
    EXPECT_EQ(R.Status, 401) << R.Body;
  }
  // The token was added as untrusted and still uploads: trust decides about ranking, not about
  // storing.
  EXPECT_EQ(Post(S.Url(), "/api/v1/runs", Record, Token).Status, 200);

  TStore::TLease Db = S.Store().Lease();
  // Reads the table directly, since the check is about what lies in the database and not what the
  // service reports. Cells are optional because a column may be NULL, and those are skipped.
  for (const TDbRow& Row : Db->Query("SELECT name, hash, trusted, created, revoked FROM tokens"))
    for (const std::optional<std::string>& Cell : Row)
      if (Cell) {
        EXPECT_EQ(Cell->find("trv_"), std::string::npos) << *Cell;
      }
  // The stored hash is the SHA-256, in hex, of the whole token text. Changing how it is computed
  // would lock out the tokens already handed out.
  EXPECT_EQ(Db->Query("SELECT name FROM tokens WHERE hash = ?", {Sha256Hex(Token)}).size(), 1u);
}

TEST_P(UploadTest, MalformedRecordsAreRefusedWithTheirLineAndField) {
  TRunningService S(Database);
  const std::string Token = S.Store().AddToken("alice", true);
  const std::string Good = ToJson(ValidationRun(Alder, 1, {"InverseDCT_Ref_Pas_1_a"}));
  // Replaces the first match of From in a good record. The lambda returns a value, so it cannot
  // use ASSERT_NE; if From is missing, the expectation names it and replace then throws
  // std::out_of_range.
  auto Edited = [&](const std::string& From, const std::string& To) {
    std::string L = Good;
    const size_t At = L.find(From);
    EXPECT_NE(At, std::string::npos) << From;
    return L.replace(At, From.size(), To);
  };
  // Each edit breaks one thing, so the reason can be tied to it. The byte 0xff occurs nowhere in
  // valid UTF-8, 300 added letters pass the limit of 256 bytes, and 1e999 is too large for a
  // double.
  const std::pair<std::string, std::string> Cases[] = {
      {"not json", "Results: not JSON"},
      {Edited("\"format_version\":2", "\"format_version\":7"), "format version 7 is not known"},
      {Edited("\"reason\":\"\"", "\"reason\":\"\xff\""),
       "field \"run.kernels[0].reason\" is not valid UTF-8"},
      {Edited("\"name\":\"InverseDCT", "\"name\":\"" + std::string(300, 'N') + "InverseDCT"),
       "field \"run.kernels[0].name\" is longer than 256 bytes"},
      {Edited("\"cores\":8", "\"cores\":1e999"), "field \"run.machine.cpu.cores\" is out of range"},
      {Edited("\"digit\":\"0\"", "\"digit\":\"0\",\"secret\":1"),
       "unknown field \"run.kernels[0].secret\""},
      {Edited("\"passed\":true", "\"passed\":\"yes\""),
       "field \"run.kernels[0].passed\" is not true or false"},
  };
  std::string Body;
  for (const auto& [Line, Reason] : Cases) Body += Line + "\n";
  // The good record comes last, after seven bad ones, to show that refusals do not stop the
  // reading of later lines.
  const THttpAnswer R = Post(S.Url(), "/api/v1/runs", Body + Good + "\n", Token);
  ASSERT_EQ(R.Status, 422) << R.Body;
  const json Lines = json::parse(R.Body).at("lines");
  ASSERT_EQ(Lines.size(), std::size(Cases) + 1);
  for (size_t I = 0; I < std::size(Cases); ++I) {
    SCOPED_TRACE(Cases[I].second);
    EXPECT_EQ(Lines[I].at("line"), I + 1);
    EXPECT_EQ(Lines[I].at("status"), "refused");
    // A missing reason reads as empty text, so it fails the search with the line printed instead
    // of throwing.
    EXPECT_NE(Lines[I].value("reason", "").find(Cases[I].second), std::string::npos) << Lines[I];
  }
  EXPECT_EQ(Lines.back().at("status"), "accepted");
}

TEST_P(UploadTest, NamesWithMarkupAndSqlAreStoredAsTheyAreAndShownEscaped) {
  TRunningService S(Database);
  const std::string Token = S.Store().AddToken("alice", true);
  const std::string Name =
      "InverseDCT_<script>alert(1)</script>'); DROP TABLE runs; --|*[x](y)_Pas_1_a";
  TRunResult Run = ValidationRun(Alder, 1, {Name});
  Run.Kernels[0].Reason = "\"><img src=x onerror=alert(2)>";
  Run.Kernels[0].Passed = false;
  Run.Machine.Cpu.Brand = "Brand <b>bold</b> & 'quoted'";
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", ToJson(Run), Token).Status, 200);
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs",
                 ToJson(ValidationRun(Alder, 2, {"InverseDCT_Ref_Pas_1_a"})), Token)
                .Status,
            200);

  // Computed after the edits to Run, so that the key comes from the same values that were
  // uploaded.
  const std::string Id = KernelId(KernelKey(Run, Run.Kernels[0]));
  for (const std::string& Path : {std::string("/"), "/kernels/" + Id}) {
    SCOPED_TRACE(Path);
    const THttpAnswer Page = Get(S.Url(), Path);
    ASSERT_EQ(Page.Status, 200) << Page.Body;
    // These searches cover the whole page, not just the uploaded text. Giving either page a
    // script, an image or a plain bold tag of its own would fail here too.
    EXPECT_EQ(Page.Body.find("<script"), std::string::npos);
    EXPECT_EQ(Page.Body.find("<img"), std::string::npos);
    EXPECT_EQ(Page.Body.find("<b>"), std::string::npos);
    EXPECT_NE(
        Page.Body.find("InverseDCT_&lt;script&gt;alert(1)&lt;/script&gt;&#39;); DROP TABLE runs;"),
        std::string::npos);
  }
  const THttpAnswer Api = Get(S.Url(), "/api/v1/kernels/" + Id);
  ASSERT_EQ(Api.Status, 200) << Api.Body;
  const json J = json::parse(Api.Body);
  // The API must return the name unchanged: HTML escaping belongs to the pages, and doing it
  // before storage would show up here.
  EXPECT_EQ(J.at("name"), Name);
  EXPECT_EQ(J.at("history").at(0).at("reason"), Run.Kernels[0].Reason);
  EXPECT_EQ(Get(S.Url(), "/kernels/" + UrlEncode("x' OR '1'='1")).Status, 404);
  EXPECT_EQ(Get(S.Url(), "/kernels/" + UrlEncode(Name)).Status, 404);  // by identity, not name
  EXPECT_EQ(Get(S.Url(), "/kernels/0123456789abcdef").Status, 404);
  // The parameter decodes to "1 OR true". Reading just the leading 1 would turn it into a valid
  // diff, so the whole value has to be a number.
  EXPECT_EQ(Get(S.Url(), "/diff?a=1&b=1%20OR%20true").Status, 400);
}

TEST_P(UploadTest, OnlyValidatedConformantCheckedTrustedTimingsRankAndTiesShareARank) {
  TServiceConfig Config;
  Config.KnownData = {KnownDataSha};
  TRunningService S(Database, Config);
  const std::string Trusted = S.Store().AddToken("lab", true);
  const std::string Untrusted = S.Store().AddToken("guest", false);
  const std::vector<std::string> All = {"InverseDCT_Ref_Pas_1_a", "InverseDCT_Fast_Pas_2_a",
                                        "InverseDCT_Twin_Pas_3_a", "InverseDCT_Loose_Pas_4_a",
                                        "InverseDCT_NoConf_Pas_5_a"};
  std::vector<TRunResult> Lab = {
      ValidationRun(Alder, 1, All),
      ConformanceRun(Alder, 2, {All[0], All[1], All[2], All[3]}),
      TimingRun(Alder, 3,
                {FixtureKernel(All[0], 10, true), FixtureKernel(All[1], 4, true),
                 FixtureKernel(All[2], 4, true), FixtureKernel(All[3], 2, false),
                 FixtureKernel(All[4], 3, true)}),
      // Another machine of the class, timed on data this server does not know.
      ValidationRun(Birch, 4, All),
      ConformanceRun(Birch, 5, All),
      TimingRun(Birch, 6, {FixtureKernel(All[0], 12, true), FixtureKernel(All[1], 6, true)}),
      ValidationRun(Cedar, 7, {All[0]}),
      ConformanceRun(Cedar, 8, {All[0]}),
  };
  // Index 5 is Birch's timing run, so this line must follow any change to the order of the list.
  // Its data hash is then not in KnownData, which gives its rows the status "other data".
  Lab[5].DataFiles[0].Sha256 = OtherDataSha;
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body(Lab), Trusted).Status, 200);
  // The same machine's timing from an untrusted token never ranks.
  const TRunResult Guest = TimingRun(Cedar, 9, {FixtureKernel(All[0], 11, true)});
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body({Guest}), Untrusted).Status, 200);

  const THttpAnswer R = Get(S.Url(), "/api/v1/leaderboard");
  ASSERT_EQ(R.Status, 200) << R.Body;
  const json Classes = json::parse(R.Body).at("classes");
  ASSERT_EQ(Classes.size(), 2u) << R.Body;
  std::map<std::string, json> Avx;  // "status name" -> entry of Blended_AVX2
  EXPECT_EQ(Classes[0].at("target"), "Blended_AVX2");
  std::vector<std::string> RankedOrder;
  // A kernel name can occur twice in this class, once for Alder and once for Birch's other data.
  // The suffix keeps the two apart; without it the later entry would overwrite the earlier one in
  // the map.
  for (const json& K : Classes[0].at("kernels")) {
    const std::string Key =
        K.at("status").get<std::string>() + " " + K.at("name").get<std::string>() +
        (K.at("machines").at(0).at("machine") ==
                 MachineId("lab", Birch.Signature, Birch.Brand, Birch.Cores, "birch")
             ? " birch"
             : "");
    Avx[Key] = K;
    if (K.at("status") == "ranked") RankedOrder.push_back(K.at("name"));
  }
  EXPECT_EQ(RankedOrder, (std::vector<std::string>{All[1], All[2], All[0]})) << R.Body;
  const json& Fast = Avx.at("ranked " + All[1]);
  const json& Twin = Avx.at("ranked " + All[2]);
  // Speed-up is the reference's time over the kernel's on the same machine: 10 / 4 = 2.5.
  EXPECT_NEAR(Fast.at("speedup_vs_reference").at("value").get<double>(), 2.5, 1e-9);
  EXPECT_EQ(Fast.at("rank"), 1);
  EXPECT_EQ(Twin.at("rank"), 1);
  EXPECT_TRUE(Twin.at("tie_with_previous").get<bool>());
  EXPECT_GE(Twin.at("p_with_previous").get<double>(), 0.05);
  const json& Ref = Avx.at("ranked " + All[0]);
  // Two kernels share rank 1, so the next rank is 3, not 2.
  EXPECT_EQ(Ref.at("rank"), 3);
  EXPECT_LT(Ref.at("p_with_previous").get<double>(), 0.05);
  EXPECT_TRUE(Ref.at("passed").get<bool>());
  // At times of 2 and 3 these two kernels would beat the ranked ones, so a missed condition would
  // also upset RankedOrder.
  EXPECT_EQ(Avx.at("not ranked " + All[3]).at("reason"), "timing not checked");
  EXPECT_EQ(Avx.at("not ranked " + All[4]).at("reason"), "no passing conformance");
  EXPECT_EQ(Avx.count("other data " + All[1] + " birch"), 1u) << R.Body;
  // On Cedar the lab's reference has no timing, and the guest's timing is the guest's own row.
  const json& Sse = Classes[1].at("kernels");
  // One kernel on one machine gives two rows, because rows of different uploaders are not merged.
  ASSERT_EQ(Sse.size(), 2u) << R.Body;
  EXPECT_EQ(Sse[0].at("reason"), "no timing");
  EXPECT_EQ(Sse[0].at("machines").at(0).at("uploader"), "lab");
  EXPECT_EQ(Sse[1].at("status"), "not ranked");
  EXPECT_EQ(Sse[1].at("reason"), "untrusted uploader");
  EXPECT_EQ(Sse[1].at("machines").at(0).at("uploader"), "guest");
  EXPECT_FALSE(Sse[1].at("trusted").get<bool>());

  // The diff of the two timings of the reference on Alder and Birch: slower, and significant.
  const THttpAnswer Diff = Get(S.Url(), "/api/v1/diff?a=3&b=6");
  ASSERT_EQ(Diff.Status, 200) << Diff.Body;
  const json Change = json::parse(Diff.Body).at("kernels").at(0);
  EXPECT_EQ(Change.at("name"), All[0]);
  // Runs 3 and 6 are the third and sixth records posted. The reference went from 10 to 12, which
  // is 20 percent of the first.
  EXPECT_NEAR(Change.at("change_percent").get<double>(), 20, 1e-9);
  EXPECT_TRUE(Change.at("significant").get<bool>());
}

TEST_P(UploadTest, NeighboursAreComparedOnTheMachinesBothWereTimedOn) {
  TRunningService S(Database);
  const std::string Token = S.Store().AddToken("lab", true);
  const std::string Ref = "InverseDCT_Ref_Pas_1_a", A = "InverseDCT_A_Pas_2_a",
                    B = "InverseDCT_B_Pas_3_a", C = "InverseDCT_C_Pas_4_a",
                    D = "InverseDCT_D_Pas_5_a";
  // A only on Alder (x4), B only on Birch (x3); C on both (x2, x2); D on both (x1.89, x2.18):
  // D's mean is above C's, but C is the faster one on Alder.
  const std::vector<TRunResult> Runs = {
      ValidationRun(Alder, 1, {Ref, A, C, D}),
      ConformanceRun(Alder, 2, {Ref, A, C, D}),
      TimingRun(Alder, 3,
                {FixtureKernel(Ref, 10, true), FixtureKernel(A, 2.5, true),
                 FixtureKernel(C, 5, true), FixtureKernel(D, 5.3, true)}),
      ValidationRun(Birch, 4, {Ref, B, C, D}),
      ConformanceRun(Birch, 5, {Ref, B, C, D}),
      TimingRun(Birch, 6,
                {FixtureKernel(Ref, 12, true), FixtureKernel(B, 4, true), FixtureKernel(C, 6, true),
                 FixtureKernel(D, 5.5, true)}),
  };
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body(Runs), Token).Status, 200);
  const json Board = json::parse(Get(S.Url(), "/api/v1/leaderboard").Body);
  const json& Kernels = Board.at("classes").at(0).at("kernels");
  ASSERT_EQ(Kernels.size(), 5u) << Board;
  // Common counts the machines shared with the row just above. D and B share Birch, giving 1; C
  // and D share both, giving 2; the first row has no neighbour and gets 0.
  const struct {
    std::string Name;
    int Rank, Common;
    const char* TieReason;
  } Expected[] = {
      {A, 1, 0, ""},
      {B, 1, 0, "no machine timed both"},
      {D, 3, 1, ""},
      {C, 3, 2, "not faster at p < 0.05 on every one of the 2 machines that timed both"},
      {Ref, 5, 2, ""},
  };
  for (size_t I = 0; I < 5; ++I) {
    SCOPED_TRACE(Expected[I].Name);
    EXPECT_EQ(Kernels[I].at("name"), Expected[I].Name);
    EXPECT_EQ(Kernels[I].at("status"), "ranked");
    EXPECT_EQ(Kernels[I].at("rank"), Expected[I].Rank);
    EXPECT_EQ(Kernels[I].at("common_machines"), Expected[I].Common);
    EXPECT_EQ(Kernels[I].at("tie_reason"), Expected[I].TieReason);
    // An empty reason means no tie. D ties with C because it wins on Birch, 5.5 against 6, but
    // loses on Alder, 5.3 against 5.
    EXPECT_EQ(Kernels[I].at("tie_with_previous").get<bool>(), *Expected[I].TieReason != 0);
  }
  EXPECT_NEAR(Kernels[3].at("speedup_vs_reference").at("value").get<double>(), 2, 1e-9);
  // Speed-ups over several machines combine as a geometric mean: the root of 1.887 times 2.182 is
  // about 2.03, just above C's 2.
  EXPECT_NEAR(Kernels[2].at("speedup_vs_reference").at("value").get<double>(),
              std::sqrt(10 / 5.3 * 12 / 5.5), 1e-9);
  // The page says why two share a rank.
  EXPECT_NE(Get(S.Url(), "/").Body.find("(no machine timed both)"), std::string::npos);
}

// The backend name becomes the end of the test's name, where GoogleTest accepts only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, UploadTest, ::testing::ValuesIn(Backends()),
                         [](const auto& Info) { return Info.param; });

}  // namespace
}  // namespace trelvik
