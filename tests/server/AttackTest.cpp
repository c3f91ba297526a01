// What uploaders may try against rows that are not theirs, on both databases: each attack is
// refused or lands on the attacker's own rows, and the owner's ranked rows stay as they were.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "ServerTestSupport.h"
#include "server/RecordRows.h"

namespace trelvik {
namespace {

using json = nlohmann::json;

// The owner's and the guest's records start from this one machine. Where signature, brand, cores
// and host name agree, the uploader's name is the only input of MachineId that differs.
const TFixtureMachine Alder{"alder", "12th Gen Intel(R) Core(TM) i7-12700", "Blended_AVX2"};
const std::string Ref = "InverseDCT_Ref_Pas_1_a";
const std::string Fast = "InverseDCT_Fast_Pas_2_a";

// The owner's records: Fast four times as fast as the reference, with a score of 480.
std::vector<TRunResult> OwnerRuns() {
  // The reference takes 10 ns in the timing run below, so 2.5 ns makes the speedup 10 / 2.5 = 4.
  TKernelResult F = FixtureKernel(Fast, 2.5, true);
  F.Score = 480;
  return {ValidationRun(Alder, 1, {Ref, Fast}), ConformanceRun(Alder, 2, {Ref, Fast}),
          TimingRun(Alder, 3, {FixtureKernel(Ref, 10, true), F})};
}

// What the ranked rows show, without the run numbers (which depend on what came first).
std::string RankedView(const json& Board) {
  std::string V;
  for (const json& C : Board.at("classes"))
    for (const json& E : C.at("kernels")) {
      // A guest's kept rows have the status "not ranked" and drop out here, so the view can stay
      // equal even after a guest's upload was accepted.
      if (E.at("status") != "ranked") continue;
      // dump() writes the numbers as JSON text, so two views are compared exactly, without a
      // tolerance. The speedup is an object whose keys nlohmann::json sorts, which lets the test
      // look for "high" as its first key.
      V += C.at("target").get<std::string>() + " " + E.at("name").get<std::string>() + " rank " +
           E.at("rank").dump() + " " + E.at("speedup_vs_reference").dump();
      for (const json& M : E.at("machines"))
        V += " [" + M.at("machine").get<std::string>() + " " + M.at("uploader").get<std::string>() +
             " " + M.at("os").get<std::string>() + " " + M.at("median_ns").dump() + " " +
             M.at("speedup_vs_reference").dump() + " " + M.at("score").dump() + "]";
      V += "\n";
    }
  return V;
}

// The machine page's kernels, without the run numbers.
std::string MachineView(const std::string& Answer) {
  // The run numbers shift when a guest uploads first, so they are taken out before comparing.
  // Erasing by key does nothing where the key is absent.
  json Kernels = json::parse(Answer).at("kernels");
  for (json& E : Kernels)
    for (json& M : E.at("machines"))
      for (const char* Key : {"run", "record", "reference_run"}) M.erase(Key);
  // Indented output spans many lines, so a failed comparison shows the lines that differ.
  return Kernels.dump(1);
}

struct TAttack {
  const char* Name;
  bool First;  // uploaded before the owner's records
  // Called twice per database, once for the body and once for the expected number of lines, so it
  // must return the same number of records each time.
  std::function<std::vector<TRunResult>()> Runs;
  const char* Refused;  // the reason each line is refused with; empty: accepted
};

const TAttack Attacks[] = {
    {"an untrusted reference of a million ns on the owner's machine", false,
     [] { return std::vector<TRunResult>{TimingRun(Alder, 9, {FixtureKernel(Ref, 1e6, true)})}; },
     ""},
    {"the same, dated 9999 to be the latest", false,
     [] {
       TRunResult R = TimingRun(Alder, 9, {FixtureKernel(Ref, 1e6, true)});
       // Well formed, unlike the impossible date further down: what is refused is that it lies
       // after the upload.
       R.Time = "9999-12-31T23:59:59Z";
       return std::vector<TRunResult>{R};
     },
     "later than its upload"},
    {"an untrusted score", false,
     [] {
       TRunResult R = FixtureRun(Alder, "benchmark", 9);
       TKernelResult K = FixtureKernel(Fast, 1, false);
       // Without a timing the record rests on its bare score and ns per block. The 9999 would beat
       // the owner's 480 if it counted.
       K.Timing.reset();
       K.Score = 9999;
       K.NsPerBlock = 1;
       R.Kernels = {K};
       return std::vector<TRunResult>{R};
     },
     ""},
    {"the owner's machine claimed first, in another class and OS", true,
     [] {
       TRunResult R = ValidationRun(Alder, 9, {Ref, Fast});
       // Target and OS are not inputs of MachineId, while the ranked view prints both, so a
       // guest's value leaking into the owner's row would show.
       R.Machine.Cpu.Target = "Blended_SSE2";
       R.Machine.OS = "Evil OS";
       return std::vector<TRunResult>{R};
     },
     ""},
    {"a copy of the owner's records uploaded first", true, OwnerRuns, ""},
    {"NUL in a kernel's name", false,
     [] {
       // The explicit length of 25 keeps the text behind the NUL: 15 characters, the NUL and 9
       // more. Built from the bare literal, the name would end at "InverseDCT_Fast".
       return std::vector<TRunResult>{TimingRun(
           Alder, 9, {FixtureKernel(std::string("InverseDCT_Fast\0x_Pas_2_a", 25), 1, true)})};
     },
     "holds a control character"},
    {"an impossible date", false,
     [] {
       TRunResult R = TimingRun(Alder, 9, {FixtureKernel(Ref, 1, true)});
       // Digits and separators stand where a time has them; month, day, hour, minute and second
       // are out of range.
       R.Time = "2024-99-99T99:99:99Z";
       return std::vector<TRunResult>{R};
     },
     "is not a time like"},
    {"a negative median", false,
     [] { return std::vector<TRunResult>{TimingRun(Alder, 9, {FixtureKernel(Fast, -1, true)})}; },
     "is negative"},
    {"a median of 1e300 ns", false,
     [] {
       // 1e300 is still a finite, positive double, so neither a sign check nor a check for
       // infinity would stop it.
       return std::vector<TRunResult>{TimingRun(Alder, 9, {FixtureKernel(Fast, 1e300, true)})};
     },
     "is out of range"},
};

// The parameter names the database backend. GTEST_SKIP in SetUp keeps the test body from running
// when PostgreSQL is not available.
class AttackTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgresql" && !TPostgres::Get().Available())
      GTEST_SKIP() << "PostgreSQL cannot be started here: " << TPostgres::Get().Unavailable();
  }
  // As a member it outlives every TRunningService declared in a test body, whose database may lie
  // in it.
  TServerTempDir Dir{"attack"};
};

// The owner's upload alone gives the baseline. Each attack then runs on a database of its own,
// with the owner's upload before or after it, and both views must equal the baseline.
TEST_P(AttackTest, NoUploaderMovesAnotherUploadersRows) {
  const std::string OwnerMachine =
      MachineId("lab", Alder.Signature, Alder.Brand, Alder.Cores, Alder.Host);
  std::string Baseline, BaselineMachine;
  {
    TRunningService S(NewDatabase(GetParam(), Dir));
    ASSERT_EQ(
        Post(S.Url(), "/api/v1/runs", Body(OwnerRuns()), S.Store().AddToken("lab", true)).Status,
        200);
    Baseline = RankedView(json::parse(Get(S.Url(), "/api/v1/leaderboard").Body));
    BaselineMachine = MachineView(Get(S.Url(), "/api/v1/machines/" + OwnerMachine).Body);
  }
  // Fast ranks first at 4 times the reference, on the owner's machine, with the owner's score.
  ASSERT_NE(Baseline.find("Blended_AVX2 " + Fast + " rank 1 {\"high\":"), std::string::npos)
      << Baseline;
  // These checks prove that the baseline holds the owner's row; otherwise two empty views would
  // compare equal and the test would show nothing.
  ASSERT_NE(Baseline.find(OwnerMachine + " lab Debian GNU/Linux 12"), std::string::npos);
  ASSERT_NE(Baseline.find(" 480.0]"), std::string::npos) << Baseline;

  for (const TAttack& A : Attacks) {
    SCOPED_TRACE(A.Name);
    TRunningService S(NewDatabase(GetParam(), Dir));
    const std::string Owner = S.Store().AddToken("lab", true);
    const std::string Guest = S.Store().AddToken("guest", false);
    // ASSERT macros return from the enclosing function, so this lambda must return void. Every
    // line must be "accepted", also when a guest has already uploaded the same records.
    const auto UploadOwner = [&] {
      const THttpAnswer R = Post(S.Url(), "/api/v1/runs", Body(OwnerRuns()), Owner);
      ASSERT_EQ(R.Status, 200) << R.Body;
      const json Answer = json::parse(R.Body);
      ASSERT_EQ(Answer.at("lines").size(), OwnerRuns().size());
      for (const json& L : Answer.at("lines")) EXPECT_EQ(L.at("status"), "accepted");
    };
    if (!A.First) UploadOwner();
    const THttpAnswer R = Post(S.Url(), "/api/v1/runs", Body(A.Runs()), Guest);
    // An empty Refused has the terminating NUL as its first character, which is false, and so
    // expects 200.
    ASSERT_EQ(R.Status, A.Refused[0] ? 422 : 200) << R.Body;
    const json Answer = json::parse(R.Body);
    ASSERT_EQ(Answer.at("lines").size(), A.Runs().size());
    for (const json& L : Answer.at("lines")) {
      EXPECT_EQ(L.at("status"), A.Refused[0] ? "refused" : "accepted") << L;
      if (A.Refused[0]) {
        // A part of the reason is enough. A line without a reason yields the empty string and
        // fails here.
        EXPECT_NE(L.value("reason", "").find(A.Refused), std::string::npos) << L;
      }
    }
    if (A.First) UploadOwner();
    const json Board = json::parse(Get(S.Url(), "/api/v1/leaderboard").Body);
    EXPECT_EQ(RankedView(Board), Baseline);
    EXPECT_EQ(MachineView(Get(S.Url(), "/api/v1/machines/" + OwnerMachine).Body), BaselineMachine);
    // What the guest sent and was kept is the guest's own, shown and not ranked.
    for (const json& C : Board.at("classes"))
      for (const json& E : C.at("kernels"))
        for (const json& M : E.at("machines"))
          if (M.at("uploader") == "guest") {
            EXPECT_EQ(E.at("status"), "not ranked") << E;
            EXPECT_EQ(E.at("reason"), "untrusted uploader") << E;
            // Even with the same processor and host name, the guest's row must carry a different
            // machine id.
            EXPECT_NE(M.at("machine"), OwnerMachine);
          }
  }
}

// Trust lets lab2 into the ranking, but under its own machine id: lab's machine page must read the
// same before and after.
TEST_P(AttackTest, AnotherTrustedUploaderAddsItsOwnMachineAndMovesNoneOfTheOwners) {
  TRunningService S(NewDatabase(GetParam(), Dir));
  const std::string Owner = S.Store().AddToken("lab", true);
  const std::string Other = S.Store().AddToken("lab2", true);
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body(OwnerRuns()), Owner).Status, 200);
  const std::string OwnerMachine =
      MachineId("lab", Alder.Signature, Alder.Brand, Alder.Cores, Alder.Host);
  const std::string Before = MachineView(Get(S.Url(), "/api/v1/machines/" + OwnerMachine).Body);
  // The same processor and host name, a reference ten times slower: lab2's claim about lab2's
  // machine only.
  std::vector<TRunResult> Claim = {
      ValidationRun(Alder, 11, {Ref, Fast}), ConformanceRun(Alder, 12, {Ref, Fast}),
      TimingRun(Alder, 13, {FixtureKernel(Ref, 100, true), FixtureKernel(Fast, 2.5, true)})};
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body(Claim), Other).Status, 200);
  EXPECT_EQ(MachineView(Get(S.Url(), "/api/v1/machines/" + OwnerMachine).Body), Before);
  const json Board = json::parse(Get(S.Url(), "/api/v1/leaderboard").Body);
  // Both uploads are of the class Blended_AVX2, so it comes first, and Fast leads it. The
  // reference points into Board, which must stay alive.
  const json& Entry = Board.at("classes").at(0).at("kernels").at(0);
  ASSERT_EQ(Entry.at("name"), Fast);
  ASSERT_EQ(Entry.at("machines").size(), 2u) << Entry;
  // Per machine the own reference: 4 on lab's, 40 on lab2's; the class figure their geometric
  // mean.
  std::map<std::string, double> Each;
  // Keyed by uploader, which is enough as each of the two has one machine here.
  for (const json& M : Entry.at("machines"))
    Each[M.at("uploader")] = M.at("speedup_vs_reference").at("value").get<double>();
  EXPECT_NEAR(Each.at("lab"), 4, 1e-9);
  EXPECT_NEAR(Each.at("lab2"), 40, 1e-9);
  // The root of 4 * 40 is about 12.65; an arithmetic mean would give 22 and fail.
  EXPECT_NEAR(Entry.at("speedup_vs_reference").at("value").get<double>(), std::sqrt(160.0), 1e-9);
}

// The backend's name becomes the end of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Backends, AttackTest, ::testing::ValuesIn(Backends()),
                         [](const auto& Info) { return Info.param; });

}  // namespace
}  // namespace trelvik
