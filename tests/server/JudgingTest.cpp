// Submissions, judges and their leases, and judged records, against both databases: what a
// submission must be, the lease protocol on a clock of the test's own, and every way a record
// may be forged or sent by one who does not hold the job.

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "ServerTestSupport.h"
#include "base/Ed25519.h"
#include "base/FileSystem.h"
#include "results/JudgedRecord.h"
#include "server/JudgeRoutes.h"
#include "server/JudgedRecords.h"
#include "server/Judges.h"
#include "server/Submissions.h"

namespace trelvik {
namespace {

using json = nlohmann::json;

// The first bytes of an ELF file of this build: class, data, type and machine patched in.
std::string ElfHeader(unsigned char Class, unsigned char Data, uint16_t Type, uint16_t Machine) {
  // 64 bytes is the length of a 64-bit ELF header. Bytes that are not patched below stay zero, so
  // a test sets just the fields it is about.
  std::string H(64, '\0');
  // The literal is split because a hex escape takes every hex digit after it: in one piece, the E
  // would be read as part of the escape.
  H.replace(0, 4,
            "\x7f"
            "ELF");
  H[4] = static_cast<char>(Class);
  H[5] = static_cast<char>(Data);
  // Two-byte fields are written low byte first: 183 is 0x00b7, so byte 18 gets 0xb7 and byte 19
  // gets 0. This order is kept even when Data says otherwise.
  H[16] = static_cast<char>(Type & 0xff);
  H[17] = static_cast<char>(Type >> 8);
  H[18] = static_cast<char>(Machine & 0xff);
  H[19] = static_cast<char>(Machine >> 8);
  return H;
}

TEST(SubmissionFileTest, OnlyASharedObjectOfThisArchitectureIsTaken) {
  EXPECT_EQ(ElfProblem(ReadWholeFile(TRELVIK_GOOD_PLUGIN)), "");
  EXPECT_EQ(ElfProblem(ElfHeader(2, 1, 3, 62)), "");
  // Each row built from a full header differs from the accepted (2, 1, 3, 62) in one argument, so
  // the expected message can come from that field alone.
  const struct {
    std::string Bytes, Problem;
  } Cases[] = {
      {"", "not an ELF file"},
      {"#!/bin/sh\necho hi\n", "not an ELF file"},
      {ElfHeader(2, 1, 3, 62).substr(0, 63), "not an ELF file"},  // header cut short
      {ElfHeader(1, 1, 3, 62), "not a 64-bit little-endian ELF file (x86-64)"},
      {ElfHeader(2, 2, 3, 62), "not a 64-bit little-endian ELF file (x86-64)"},
      {ElfHeader(2, 1, 2, 62), "not a shared object (build it with -shared)"},  // executable
      {ElfHeader(2, 1, 1, 62), "not a shared object (build it with -shared)"},  // object file
      {ElfHeader(2, 1, 3, 183), "not built for x86-64"},                        // AArch64
  };
  for (const auto& C : Cases) EXPECT_EQ(ElfProblem(C.Bytes), C.Problem) << C.Problem;
}

// Private is kept as the key functions return and take it; Public is already in the form that
// AddJudge and the request header want.
struct TJudgeKey {
  std::string Name, Private, Public;  // Public in base64
};
// Makes a fresh key pair but registers nothing: a test must pass the public half to AddJudge
// before the service knows the judge.
TJudgeKey NewJudgeKey(const std::string& Name) {
  const std::string P = NewEd25519PrivateKey();
  return {Name, P, Base64Encode(Ed25519PublicKey(P))};
}

// The parameter names the backend. A new fixture object is made for each test, so each has its own
// directory and database and may count rows or rely on the first id.
class JudgingTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is then not run, so no test sees the unset
    // Database.
    if (GetParam() == "postgresql" && !TPostgres::Get().Available())
      GTEST_SKIP() << "PostgreSQL cannot be started here: " << TPostgres::Get().Unavailable();
    Database = NewDatabase(GetParam(), Dir);
  }
  // Queues a file for ann and returns its job id. The default is a bare header, enough to be
  // accepted. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
  // value.
  int64_t Submit(TStore& Store, const std::string& Bytes = ElfHeader(2, 1, 3, 62)) {
    const TSubmissionView S = AddSubmission(Store, "ann", "mine.so", Bytes);
    EXPECT_EQ(S.State, "queued") << S.Reason;
    return S.Id;
  }
  // Looks a submission up by id without naming its submitter. The leased connection is a
  // temporary, given back at the end of the statement; at(0) throws if the id is not found.
  std::string StateOf(TStore& Store, int64_t Id) {
    return ListSubmissions(*Store.Lease(), "", Id).at(0).State;
  }
  // A member of the fixture, so the directory outlives every store and service that a test body
  // opens in it.
  TServerTempDir Dir{"judging"};
  std::string Database;
};

TEST_P(JudgingTest, SubmissionsAreKeptByTheirBytesAndShownToTheirSubmitter) {
  TStore Store(Database);
  const std::string Bytes = ElfHeader(2, 1, 3, 62) + "body";
  const TSubmissionView A = AddSubmission(Store, "ann", "mine.so", Bytes);
  const TSubmissionView Again = AddSubmission(Store, "ann", "mine.so", Bytes);
  // The last argument is the size limit. Bytes is 64 + 4 = 68 long, so a limit of 67 is exceeded
  // by exactly one byte.
  const TSubmissionView Big = AddSubmission(Store, "bob", "big.so", Bytes, Bytes.size() - 1);
  const TSubmissionView Text = AddSubmission(Store, "bob", "notes.txt", "hello");
  EXPECT_EQ(A.State, "queued");
  EXPECT_EQ(Again.State, "queued");
  EXPECT_NE(A.Id, Again.Id);  // a second job of the same file, its bytes stored once
  EXPECT_EQ(Big.State, "refused");
  EXPECT_EQ(Big.Reason, "the file is larger than 67 bytes");
  EXPECT_EQ(Text.Reason, "not an ELF file");
  TStore::TLease Db = Store.Lease();
  // Had the refused text been kept, there would be two rows here.
  EXPECT_EQ(Db->Query("SELECT COUNT(*) FROM submission_files").at(0).at(0).value(), "1");
  EXPECT_EQ(ListSubmissions(*Db, "ann").size(), 2u);
  // Refused submissions are listed too, so their submitter can read the reason.
  EXPECT_EQ(ListSubmissions(*Db, "bob").size(), 2u);
  EXPECT_TRUE(ListSubmissions(*Db, "ann", Big.Id).empty());  // bob's, not ann's
  // A refused submission is never a job.
  EXPECT_EQ(ClaimJob(Store, "alpha", 60, 1000)->Job, A.Id);
  // Jobs are handed out in the order they came. The third claim gets nothing even though the same
  // judge asks: its own leases are still running at 1000.
  EXPECT_EQ(ClaimJob(Store, "alpha", 60, 1000)->Job, Again.Id);
  EXPECT_FALSE(ClaimJob(Store, "alpha", 60, 1000));
  // One submitter fills no queue: past the waiting ones' limit nothing more is stored.
  for (int I = 2; I < MAXWAITINGSUBMISSIONS; ++I)
    EXPECT_EQ(AddSubmission(Store, "ann", "mine.so", Bytes).State, "queued");
  // Ann's two leased jobs still count as waiting: 2 plus the 8 added by the loop make 10, so this
  // one is over the limit.
  const TSubmissionView Full = AddSubmission(Store, "ann", "mine.so", Bytes);
  // Id 0 means that no row was made, unlike the refusal of a bad file, which gets an id and is
  // listed.
  EXPECT_EQ(Full.Id, 0);
  EXPECT_EQ(Full.Reason, "10 submissions of yours wait for a judge already");
  EXPECT_EQ(ListSubmissions(*Store.Lease(), "ann").size(), 10u);
  // The limit is counted for each submitter, so ann's full queue does not stop bob.
  EXPECT_EQ(AddSubmission(Store, "bob", "b.so", Bytes).State, "queued");
}

// Times are passed in as plain numbers, so leases run out without any waiting. Each call's time
// must be read against the expiry left by the call before it.
TEST_P(JudgingTest, ALeaseIsOneJudgesUntilItExpiresAndAJobIsGivenUpAfterThreeLeases) {
  TStore Store(Database);
  const std::string Bytes = ElfHeader(2, 1, 3, 62) + "one";
  const int64_t Job = Submit(Store, Bytes);
  const std::optional<TLeasedJob> A = ClaimJob(Store, "alpha", 10, 1000);
  ASSERT_TRUE(A);
  EXPECT_EQ(A->Expires, 1010);
  EXPECT_EQ(StateOf(Store, Job), "judging");
  EXPECT_FALSE(ClaimJob(Store, "beta", 10, 1005));  // held
  EXPECT_EQ(JobPlugin(Store, Job, "alpha"), Bytes);
  EXPECT_FALSE(JobPlugin(Store, Job, "beta"));
  // A renewal counts from the moment it is made, not from the old expiry: 1009 + 10 = 1019. The
  // refused claim at 1015 shows it took effect, since the first lease would have ended at 1010.
  EXPECT_TRUE(RenewLease(Store, Job, "alpha", 10, 1009));  // now until 1019
  EXPECT_FALSE(ClaimJob(Store, "beta", 10, 1015));
  // Not renewed in time: the job goes to the next judge, and the first one has lost it.
  const std::optional<TLeasedJob> B = ClaimJob(Store, "beta", 10, 1020);
  ASSERT_TRUE(B);
  EXPECT_EQ(B->Job, Job);
  // Having held the job once gives no right to it: after beta's claim, alpha can neither renew nor
  // fetch the file.
  EXPECT_FALSE(RenewLease(Store, Job, "alpha", 10, 1021));
  EXPECT_FALSE(JobPlugin(Store, Job, "alpha"));
  // Beta's lease ended at 1020 + 10 = 1030, so the job is free at 1031. Gamma's then runs until
  // 1041.
  EXPECT_TRUE(ClaimJob(Store, "gamma", 10, 1031));  // the third lease
  // At 1042 the third lease has run out as well. The job is not leased a fourth time but ends as
  // refused.
  EXPECT_FALSE(ClaimJob(Store, "alpha", 10, 1042));
  const TSubmissionView S = ListSubmissions(*Store.Lease(), "", Job).at(0);
  EXPECT_EQ(S.State, "refused");
  EXPECT_EQ(S.Reason, "no judge finished it in 3 leases");
  // Attempts counts claims, by alpha, beta and gamma; alpha's renewal did not add one.
  EXPECT_EQ(S.Attempts, 3);
}

// A judged record of Job that refuses the file, so it needs no runs.
std::string RecordOf(int64_t Job, const std::string& Sha256, const std::string& Judge) {
  // The times are fixed so that equal arguments give equal bytes. Callers build a record once to
  // sign and again to send, and the signature holds only if both match.
  TJudgedRecord R;
  R.Job = Job;
  R.SubmissionSha256 = Sha256;
  R.Judge = Judge;
  R.Started = R.Finished = "2027-01-01T00:00:00Z";
  R.Refused = "the file holds no kernel";
  return ToJson(R);
}

// Headers that prove who sends a request. The signature covers method, path, time and body
// together, so changing any of them breaks it. The signature over the record itself is separate
// and added by WithRecordSignature.
httplib::Headers Signed(const TJudgeKey& K, const std::string& Method, const std::string& Path,
                        const std::string& Body, int64_t Time) {
  return {{JUDGEKEYHEADER, K.Public},
          {JUDGETIMEHEADER, std::to_string(Time)},
          {JUDGESIGNATUREHEADER,
           Base64Encode(Ed25519Sign(K.Private, JudgeRequestMessage(Method, Path, Time, Body)))}};
}

TEST_P(JudgingTest, ARecordIsStoredOnlyWithItsJudgesSignatureFromTheLeaseHolderAndOnce) {
  // The service reads this variable through the lambda, and the leases and signatures below use it
  // too, so all share one clock that stands at 5000.
  int64_t Now = 5000;
  TServiceConfig Config;
  Config.Judging.Now = [&Now] { return Now; };
  TRunningService Service(Database, Config);
  TStore& Store = Service.Store();
  const TJudgeKey Alpha = NewJudgeKey("alpha"), Beta = NewJudgeKey("beta"),
                  Stranger = NewJudgeKey("stranger"), Gone = NewJudgeKey("gone");
  AddJudge(Store, Alpha.Name, Alpha.Public);
  AddJudge(Store, Beta.Name, Beta.Public);
  // Gone is registered and then revoked, while Stranger is never registered; both must be turned
  // away alike.
  AddJudge(Store, Gone.Name, Gone.Public);
  ASSERT_TRUE(RevokeJudge(Store, Gone.Name));
  const std::string Token = Store.AddToken("ann", true);
  const std::string Bytes = ElfHeader(2, 1, 3, 62) + "rec";
  const int64_t Job = Submit(Store, Bytes);
  // Alpha holds the job until 5060, and the clock does not move, so no refusal below is due to an
  // expired lease.
  ASSERT_TRUE(ClaimJob(Store, "alpha", 60, Now));
  const std::string Sha = ListSubmissions(*Store.Lease(), "", Job).at(0).Sha256;
  const std::string Path = "/api/v1/judge/jobs/" + std::to_string(Job) + "/record";
  const std::string Good = RecordOf(Job, Sha, "alpha");

  httplib::Client C("127.0.0.1", Service.Port());
  // Status 0 stands for no answer at all, which matches none of the expected statuses.
  auto Post = [&](httplib::Headers H, const std::string& Body) {
    const httplib::Result R = C.Post(Path, H, Body, "application/json");
    return R ? R->status : 0;
  };
  // Signed may differ from the body that is sent; the row with changed bytes depends on this.
  auto WithRecordSignature = [](httplib::Headers H, const std::string& Private,
                                const std::string& Signed) {
    H.emplace(RECORDSIGNATUREHEADER, Base64Encode(Ed25519Sign(Private, Signed)));
    return H;
  };
  std::string Tampered = Good;
  // Both phrases are 15 characters, so the text stays valid JSON of the same length and differs in
  // content alone.
  Tampered.replace(Tampered.find("holds no kernel"), 15, "holds a kernel!");
  // Rows follow the stages of a check: 401 when the sender is not proved to be a judge, 403 when
  // the record's signature is absent or does not fit, 422 when the content is wrong, 409 when the
  // sender does not hold the job. Each row should be right in what the earlier stages ask, or it
  // would get their status instead.
  const struct {
    const char* What;
    httplib::Headers Headers;
    std::string Body;
    int Status;
  } Forged[] = {
      {"a trusted token, no judge", {{"Authorization", "Bearer " + Token}}, Good, 401},
      {"a key no judge has",
       WithRecordSignature(Signed(Stranger, "POST", Path, Good, Now), Stranger.Private, Good), Good,
       401},
      {"a revoked judge",
       WithRecordSignature(Signed(Gone, "POST", Path, Good, Now), Gone.Private, Good), Good, 401},
      {"a request signed for another path",
       WithRecordSignature(Signed(Alpha, "POST", "/api/v1/judge/lease", Good, Now), Alpha.Private,
                           Good),
       Good, 401},
      {"a request signed 10 minutes ago",
       WithRecordSignature(Signed(Alpha, "POST", Path, Good, Now - 600), Alpha.Private, Good), Good,
       401},
      {"no record signature", Signed(Alpha, "POST", Path, Good, Now), Good, 403},
      {"the record signed by another key",
       WithRecordSignature(Signed(Alpha, "POST", Path, Good, Now), Stranger.Private, Good), Good,
       403},
      {"bytes changed after signing",
       WithRecordSignature(Signed(Alpha, "POST", Path, Tampered, Now), Alpha.Private, Good),
       Tampered, 403},
      {"signed, but not a judged record",
       WithRecordSignature(Signed(Alpha, "POST", Path, "{}", Now), Alpha.Private, "{}"), "{}", 422},
      {"another judge's record of the job",
       WithRecordSignature(Signed(Beta, "POST", Path, RecordOf(Job, Sha, "beta"), Now),
                           Beta.Private, RecordOf(Job, Sha, "beta")),
       RecordOf(Job, Sha, "beta"), 409},
      {"a record naming another file",
       WithRecordSignature(
           Signed(Alpha, "POST", Path, RecordOf(Job, std::string(64, 'a'), "alpha"), Now),
           Alpha.Private, RecordOf(Job, std::string(64, 'a'), "alpha")),
       RecordOf(Job, std::string(64, 'a'), "alpha"), 422},
  };
  for (const auto& F : Forged) EXPECT_EQ(Post(F.Headers, F.Body), F.Status) << F.What;
  EXPECT_FALSE(JudgedRecordOf(*Store.Lease(), Job));
  // The refused attempts cost alpha nothing: the lease still stands, which the real record below
  // needs.
  EXPECT_EQ(StateOf(Store, Job), "judging");
  // A judged record is no run record: the upload's strict reader refuses it.
  const THttpAnswer Upload = trelvik::Post(Service.Url(), "/api/v1/runs", Good + "\n", Token);
  EXPECT_EQ(Upload.Status, 422) << Upload.Body;

  // Built once and sent twice, so the retry is identical in headers and body. The 201 tells a
  // first storing from the 200 of a repeat.
  const httplib::Headers Real =
      WithRecordSignature(Signed(Alpha, "POST", Path, Good, Now), Alpha.Private, Good);
  EXPECT_EQ(Post(Real, Good), 201);
  EXPECT_EQ(Post(Real, Good), 200);  // a retry of the same bytes: stored once
  // An added space leaves the JSON value unchanged but not the bytes. Though properly signed by
  // the same judge, it conflicts with the stored record, because sameness goes by bytes.
  const std::string Other = RecordOf(Job, Sha, "alpha").replace(0, 1, "{ ");
  EXPECT_EQ(Post(WithRecordSignature(Signed(Alpha, "POST", Path, Other, Now), Alpha.Private, Other),
                 Other),
            409);
  const std::optional<TStoredJudgedRecord> Stored = JudgedRecordOf(*Store.Lease(), Job);
  ASSERT_TRUE(Stored);
  EXPECT_EQ(Stored->Record, Good);  // as received, byte for byte
  // Verification uses only what was stored with the record, not the test's own key, so the row is
  // enough to prove itself.
  std::string Public, Signature;
  ASSERT_TRUE(Base64Decode(Stored->PublicKey, Public));
  ASSERT_TRUE(Base64Decode(Stored->Signature, Signature));
  EXPECT_TRUE(Ed25519Verify(Public, Stored->Record, Signature));
  const TSubmissionView S = ListSubmissions(*Store.Lease(), "", Job).at(0);
  EXPECT_EQ(S.State, "refused");
  // The refusal text inside the record becomes the reason shown to the submitter.
  EXPECT_EQ(S.Reason, "the file holds no kernel");
  EXPECT_EQ(S.Judge, "alpha");
  // The published record checks out against the published key.
  const THttpAnswer Published = Get(Service.Url(), "/api/v1/judged/" + std::to_string(Job));
  ASSERT_EQ(Published.Status, 200);
  const json J = json::parse(Published.Body);
  // The record is published as a JSON string, not as a nested object, so the exact bytes that were
  // signed survive.
  EXPECT_EQ(J["record"], Good);
  EXPECT_EQ(J["public_key"], Alpha.Public);
}

TEST_P(JudgingTest, ContestantsSubmitUnderAnyTokenAndSeeTheirOwnSubmissionsOnly) {
  TRunningService Service(Database);
  const std::string Ann = Service.Store().AddToken("ann", false);
  const std::string Bob = Service.Store().AddToken("bob", false);
  httplib::Client C("127.0.0.1", Service.Port());
  const httplib::Result Sent =
      C.Post("/api/v1/submissions",
             {{"Authorization", "Bearer " + Ann}, {FILENAMEHEADER, "../../x<i>.so"}},
             ElfHeader(2, 1, 3, 62), "application/octet-stream");
  ASSERT_TRUE(Sent);
  EXPECT_EQ(Sent->status, 201) << Sent->body;
  // The directories in the sent name are dropped, while the angle brackets are kept as they are;
  // escaping is left to the HTML page.
  EXPECT_EQ(json::parse(Sent->body)["file_name"], "x<i>.so");
  const httplib::Result Refused =
      C.Post("/api/v1/submissions", {{"Authorization", "Bearer " + Ann}}, "text", "text/plain");
  ASSERT_TRUE(Refused);
  EXPECT_EQ(Refused->status, 422);
  EXPECT_EQ(json::parse(Refused->body)["reason"], "not an ELF file");
  const httplib::Result NoToken =
      C.Post("/api/v1/submissions", ElfHeader(2, 1, 3, 62), "application/octet-stream");
  ASSERT_TRUE(NoToken);
  EXPECT_EQ(NoToken->status, 401);

  auto Own = [&](const std::string& Token, const std::string& Query) {
    const httplib::Result R =
        C.Get("/api/v1/submissions" + Query, {{"Authorization", "Bearer " + Token}});
    return R ? std::make_pair(R->status, R->body) : std::make_pair(0, std::string());
  };
  // Ann's two are the accepted file and the refused text; the request without a token added
  // nothing.
  EXPECT_EQ(json::parse(Own(Ann, "").second)["submissions"].size(), 2u);
  EXPECT_EQ(json::parse(Own(Bob, "").second)["submissions"].size(), 0u);
  // The first submission in a new database has id 1. Bob gets 404 rather than 403, so the answer
  // does not tell him that it exists.
  EXPECT_EQ(Own(Bob, "?id=1").first, 404);
  EXPECT_EQ(Own(Ann, "?id=1").first, 200);
  const THttpAnswer Page = Get(Service.Url(), "/submissions");
  EXPECT_EQ(Page.Status, 200);
  // The page is fetched without a token and must show the name as text: the brackets appear
  // escaped, and the raw tag nowhere.
  EXPECT_NE(Page.Body.find("x&lt;i&gt;.so"), std::string::npos);
  EXPECT_EQ(Page.Body.find("x<i>"), std::string::npos);
}

// Runs each JudgingTest once per backend and puts the backend's name at the end of the test's
// name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, JudgingTest, ::testing::ValuesIn(Backends()),
                         [](const auto& Info) { return Info.param; });

}  // namespace
}  // namespace trelvik
