// trelvik-judge as an organiser runs it, against a service on loopback: submissions judged end
// to end by two judges, a judge killed in the middle of a job, a kernel right on the published
// data and wrong on the hidden data, and a judge that waits while its CPU is busy.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "ServerTestSupport.h"
#include "base/Ed25519.h"
#include "base/FileSystem.h"
#include "results/JudgedRecord.h"
#include "server/JudgedRecords.h"
#include "server/Submissions.h"
#include "validation/TestData.h"

namespace trelvik {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Single quotes keep spaces and shell characters literal. S must hold no single quote itself,
// since that would end the quoting.
std::string Quoted(const std::string& S) {
  return "'" + S + "'";
}

// A shell command in the background; its output and errors go to files.
class TChild {
 public:
  // The child makes itself the leader of a new process group before it becomes the shell, so a
  // signal to the negative pid reaches everything the command starts. Input comes from /dev/null,
  // so a background command can't wait on the terminal.
  TChild(const std::string& Command, const std::string& Out, const std::string& Err) {
    FPid = ::fork();
    if (FPid == 0) {
      ::setpgid(0, 0);
      const std::string Full = Command + " >" + Quoted(Out) + " 2>" + Quoted(Err) + " </dev/null";
      ::execl("/bin/sh", "sh", "-c", Full.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // Runs when an ASSERT leaves the test early too, so no judge or busy loop outlives its test.
  // After a successful Wait FPid is -1 and nothing is signalled.
  ~TChild() {
    if (FPid > 0) {
      ::kill(-FPid, SIGKILL);
      Wait();
    }
  }
  // The whole process group: the shell, the judge and its runners.
  void Kill() { ::kill(-FPid, SIGKILL); }
  // Returns the raw waitpid status: 0 means the command exited with code 0, while a killed one
  // gives a nonzero value. Forgetting the pid keeps the destructor from signalling a number the
  // system may have reused, so Kill has to come before Wait. A second call returns 0 without
  // waiting.
  int Wait() {
    int Status = 0;
    if (FPid > 0 && ::waitpid(FPid, &Status, 0) == FPid) FPid = -1;
    return Status;
  }

 private:
  pid_t FPid = -1;
};

// A file that doesn't exist yet reads as empty text, so a log can be polled before its process has
// created it.
std::string FileText(const std::string& Path) {
  std::stringstream S;
  S << std::ifstream(Path).rdbuf();
  return S.str();
}

// Waits up to Seconds for Ready, checking every 100 ms.
template <class F>
bool WaitFor(F&& Ready, double Seconds) {
  // The steady clock keeps the limit right when the system's time is set during a test.
  const auto End = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
  while (std::chrono::steady_clock::now() < End) {
    if (Ready()) return true;
    std::this_thread::sleep_for(100ms);
  }
  // One last look after the deadline: a condition that came true during the final sleep still
  // counts, and with Seconds at 0 Ready is still asked once.
  return Ready();
}

// The published and the hidden data of every test: small, from the test's own images (which
// no kernel here was written against), and the hidden files carry one block beyond anything the
// published data, the random tests or conformance reach.
class JudgeToolTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, as making the data takes several tool runs. The tests share the
  // result and only read it.
  static void SetUpTestSuite() {
    Data = new TServerTempDir("judge-data");
    const TToolRun Images = RunShell(
        std::string(TRELVIK_WRITE_TEST_IMAGES) + " " + Quoted(Data->File("images")), *Data);
    ASSERT_EQ(Images.Exit, 0) << Images.Err;
    // Both folders come from the same two images with the same options. Only the seed differs, 3
    // for the published data and 11 for the hidden.
    for (const auto& [Folder, Seed] : {std::pair{"published", 3}, std::pair{"hidden", 11}}) {
      const std::string Dir = Data->File(Folder);
      const TToolRun Made =
          RunShell("mkdir -p " + Quoted(Dir) + " && " + TRELVIK_DATA_TOOL +
                       " make --validate-out " + Quoted(Dir + "/" + VALIDATEDATAFILENAME) +
                       " --benchmark-out " + Quoted(Dir + "/" + BENCHMARKDATAFILENAME) +
                       " --validate-sets 200 --benchmark-sets 300 --seed " + std::to_string(Seed) +
                       " " + Quoted(Data->File("images") + "/a.png") + " " +
                       Quoted(Data->File("images") + "/b.png"),
                   *Data);
      ASSERT_EQ(Made.Exit, 0) << Made.Err;
    }
    // The block goes in by loading the file the tool made, appending one set and writing
    // everything back in the same format.
    const std::string HiddenValidate = Data->File("hidden") + "/" + VALIDATEDATAFILENAME;
    TTestDataArray Sets = LoadTestDataFile(HiddenValidate);
    TTestData Beyond{};
    // Above the gate of 1500 in HiddenGatedKernel.c, so on this block that kernel adds 40 to each
    // sample, or gives 255 where the sample was over 215. The other 63 coefficients stay 0.
    Beyond.Coef[63] = 2000;
    for (int32_t& Q : Beyond.Quant) Q = 512;
    Sets.push_back(Beyond);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before a judge reads it.
    std::ofstream(HiddenValidate, std::ios::binary) << FormatTestData(Sets);
  }
  static void TearDownTestSuite() {
    delete Data;
    Data = nullptr;
  }

  // A test that needs another lease changes Config before it constructs its service.
  void SetUp() override { Config.Judging.LeaseSeconds = 30; }

  // A judge's key made with the tool and registered with the server tool.
  std::string NewJudge(const std::string& Name) {
    // The tool writes the private key to this file and prints the public one, which the server
    // tool then enters in the database. The checks are EXPECT because ASSERT can't be used in a
    // function that returns a value.
    const std::string Key = Dir.File(Name + ".key");
    const TToolRun Made = RunShell(std::string(TRELVIK_JUDGE_TOOL) + " key new --key=" + Key, Dir);
    EXPECT_EQ(Made.Exit, 0) << Made.Err;
    // Just the first line of the output is the key; its newline must not end up in the quoted
    // argument.
    std::string Public = Made.Out.substr(0, Made.Out.find('\n'));
    const TToolRun Added =
        RunShell(std::string(TRELVIK_SERVER_TOOL) + " judge add " + Name +
                     " --public-key=" + Quoted(Public) + " --database=" + Quoted(Database),
                 Dir);
    EXPECT_EQ(Added.Exit, 0) << Added.Err;
    // Kept so that a stored record's key can be compared with the one registered for its judge.
    Publics[Name] = Public;
    return Key;
  }

  // Token must be set first: the command passes it to the tool through the environment.
  TToolRun Submit(const TRunningService& Service, const std::string& Plugin) {
    return RunShell("TRELVIK_TOKEN=" + Token + " " + TRELVIK_MEASURE_TOOL + " submit " +
                        Quoted(Plugin) + " --server=" + Service.Url(),
                    Dir);
  }

  // Builds the command without running it, so a test can wait for it with RunShell or keep it in
  // the background with TChild. More comes last and holds what differs between tests, such as
  // --once and the load limit.
  std::string JudgeCommand(const TRunningService& Service, const std::string& Key,
                           const std::string& More = "") {
    return std::string(TRELVIK_JUDGE_TOOL) + " serve --server=" + Service.Url() +
           " --key=" + Quoted(Key) + " --hidden-data=" + Quoted(Data->File("hidden")) +
           " --published-data=" + Quoted(Data->File("published")) +
           " --repetitions=3 --conformance-blocks=3000 --poll-seconds=0.3 " + More;
  }

  // Reads the service's store directly, with a new lease at each call, so WaitFor can poll it. An
  // Id that isn't there makes at(0) throw, which fails the test.
  TSubmissionView Submission(TStore& Store, int64_t Id) {
    return ListSubmissions(*Store.Lease(), "", Id).at(0);
  }

  static TServerTempDir* Data;
  TServerTempDir Dir{"judge"};
  // Initialised from Dir, so it has to stay declared after it.
  std::string Database = Dir.File("db.sqlite");
  TServiceConfig Config;
  std::string Token;
  std::map<std::string, std::string> Publics;
};

TServerTempDir* JudgeToolTest::Data = nullptr;

// Submission 1 is the good plug-in and submission 2 the gated one, in the order they are sent. The
// checks follow the outcome outwards: the store, the signed records, the board, the web page and
// the submitter's status command.
TEST_F(JudgeToolTest, TwoJudgesJudgeEveryJobOnceAndAKernelWrongOnlyOnHiddenDataFails) {
  TRunningService Service(Database, Config);
  Token = Service.Store().AddToken("ann", false);  // any token may submit
  const std::string Alpha = NewJudge("alpha"), Beta = NewJudge("beta");
  const TToolRun Good = Submit(Service, TRELVIK_GOOD_PLUGIN);
  ASSERT_EQ(Good.Exit, 0) << Good.Err;
  EXPECT_NE(Good.Out.find("submission 1  good.so"), std::string::npos) << Good.Out;
  ASSERT_EQ(Submit(Service, TRELVIK_HIDDEN_GATED).Exit, 0);

  // Both judges start before either is waited for, so they compete for the two jobs. Each is
  // waited for by its job number because a bare wait returns 0 even when a judge failed.
  const TToolRun Judged =
      RunShell("{ " + JudgeCommand(Service, Alpha, "--once --max-load=1") + " & " +
                   JudgeCommand(Service, Beta, "--once --max-load=1") + " & wait %1 && wait %2; }",
               Dir);
  ASSERT_EQ(Judged.Exit, 0) << Judged.Out << Judged.Err;

  TStore& Store = Service.Store();
  const TSubmissionView First = Submission(Store, 1), Second = Submission(Store, 2);
  EXPECT_EQ(First.State, "judged");
  EXPECT_EQ(Second.State, "judged");
  // Which judge gets which job is left open. Comparing sets still demands one job each: had alpha
  // taken both, the set would hold one name.
  EXPECT_EQ(std::set<std::string>({First.Judge, Second.Judge}),
            std::set<std::string>({"alpha", "beta"}));
  ASSERT_EQ(First.Verdicts.size(), 1u);
  EXPECT_TRUE(First.Verdicts[0].Passed) << First.Verdicts[0].Reason;
  ASSERT_EQ(Second.Verdicts.size(), 1u);
  EXPECT_FALSE(Second.Verdicts[0].Passed);
  // What failed, never where: no block, data set, file or command of the hidden data.
  EXPECT_EQ(Second.Verdicts[0].Reason, "failed validation on the hidden data");

  // Each record is the judge's, signed over the bytes stored, and shows what it ran.
  for (const TSubmissionView& S : {First, Second}) {
    const std::optional<TStoredJudgedRecord> Stored = JudgedRecordOf(*Store.Lease(), S.Id);
    ASSERT_TRUE(Stored);
    EXPECT_EQ(Stored->PublicKey, Publics[S.Judge]);
    std::string Public, Signature;
    ASSERT_TRUE(Base64Decode(Stored->PublicKey, Public) &&
                Base64Decode(Stored->Signature, Signature));
    // Checked over the stored text itself. Parsing the record and writing it again could change
    // its bytes and break a good signature.
    EXPECT_TRUE(Ed25519Verify(Public, Stored->Record, Signature));
    const TJudgedRecord R = JudgedRecordFromJson(Stored->Record);
    ASSERT_TRUE(R.Published && R.Hidden);
    EXPECT_FALSE(R.MachineState.Cpus.empty());
    for (const TRunResult* Run : {&*R.Published, &*R.Hidden}) {
      ASSERT_EQ(Run->Kernels.size(), 2u);  // the plug-in's kernel and the reference beside it
      EXPECT_TRUE(Run->Kernels[0].Conformance);
      EXPECT_TRUE(Run->Kernels[0].Timing);
      EXPECT_TRUE(Run->Kernels[0].TimingChecks);
    }
    // This holds for the gated kernel as well, whose hidden run failed: the record says that it
    // failed but carries no detail that would point at the failing block.
    for (const TKernelResult& K : R.Hidden->Kernels) {
      EXPECT_FALSE(K.Failure);
      if (K.Conformance) {
        EXPECT_FALSE(K.Conformance->FirstFailing);
      }
    }
    // The hash tells which hidden file was used without showing its contents. It covers the block
    // appended in SetUpTestSuite.
    EXPECT_EQ(R.Hidden->DataFiles.at(0).Sha256,
              Sha256OfFile(Data->File("hidden") + "/" + VALIDATEDATAFILENAME));
  }
  const TJudgedRecord Gated = JudgedRecordFromJson(JudgedRecordOf(*Store.Lease(), 2)->Record);
  EXPECT_TRUE(*Gated.Published->Kernels[0].Passed);  // right on the published data
  EXPECT_FALSE(*Gated.Hidden->Kernels[0].Passed);

  // One class holds both kernels: the good one is ranked first, and the gated one is listed as
  // failed and gets no rank.
  const std::vector<TVerifiedClass> Board = VerifiedBoard(*Store.Lease());
  ASSERT_EQ(Board.size(), 1u);
  ASSERT_EQ(Board[0].Ranked.size(), 1u);
  EXPECT_EQ(Board[0].Ranked[0].Kernel, "InverseDCT_Plugin_Pas_1_a");
  EXPECT_EQ(Board[0].Ranked[0].Rank, 1);
  EXPECT_TRUE(Board[0].Ranked[0].Speedup);
  ASSERT_EQ(Board[0].Failed.size(), 1u);
  EXPECT_EQ(Board[0].Failed[0].Kernel, "InverseDCT_HiddenGated_Pas_1_a");
  const THttpAnswer Page = Get(Service.Url(), "/");
  const size_t Verified = Page.Body.find("<h2>Verified</h2>");
  const size_t Self = Page.Body.find("<h2>Self-reported</h2>");
  ASSERT_NE(Verified, std::string::npos);
  ASSERT_NE(Self, std::string::npos);
  const size_t FailedRow = Page.Body.find("Failed: failed validation on the hidden data");
  // The row must stand in the Verified section, not merely on the page. A missing row fails here
  // too, since npos is larger than any position.
  EXPECT_TRUE(Verified < FailedRow && FailedRow < Self) << Page.Body;

  const TToolRun Status = RunShell(
      "TRELVIK_TOKEN=" + Token + " " + TRELVIK_MEASURE_TOOL + " status 2 --server=" + Service.Url(),
      Dir);
  EXPECT_EQ(Status.Exit, 0) << Status.Err;
  EXPECT_NE(Status.Out.find("InverseDCT_HiddenGated_Pas_1_a  Failed: failed validation on the "
                            "hidden data"),
            std::string::npos)
      << Status.Out;
}

// Alpha takes the job and dies, beta finishes it after the lease has run out, and a late record
// from alpha is then refused.
TEST_F(JudgeToolTest, AJobWhoseJudgeIsKilledIsFinishedByAnotherAndStoredOnce) {
  // Short, so that the job is soon free for beta, and set before the service is constructed.
  Config.Judging.LeaseSeconds = 2;
  TRunningService Service(Database, Config);
  Token = Service.Store().AddToken("ann", false);
  const std::string Alpha = NewJudge("alpha"), Beta = NewJudge("beta");
  ASSERT_EQ(Submit(Service, TRELVIK_GOOD_PLUGIN).Exit, 0);
  TStore& Store = Service.Store();
  {
    // Without --once, as this judge is meant to be stopped from outside.
    TChild Judge(JudgeCommand(Service, Alpha, "--max-load=1"), Dir.File("alpha.out"),
                 Dir.File("alpha.err"));
    // Killing has to wait for this state: before it alpha would not hold the job, and there would
    // be no lease to run out.
    ASSERT_TRUE(WaitFor([&] { return Submission(Store, 1).State == "judging"; }, 60))
        << FileText(Dir.File("alpha.err"));
    EXPECT_EQ(Submission(Store, 1).Judge, "alpha");
    // SIGKILL can't be caught, so alpha has no chance to hand the job back or report anything.
    Judge.Kill();
    Judge.Wait();
  }
  EXPECT_EQ(Submission(Store, 1).State, "judging");  // until its lease runs out
  // The job is still leased to alpha when beta starts, so beta's single job begins only after that
  // lease has ended.
  const TToolRun Finished = RunShell(JudgeCommand(Service, Beta, "--once --max-load=1"), Dir);
  ASSERT_EQ(Finished.Exit, 0) << Finished.Err;
  const TSubmissionView S = Submission(Store, 1);
  EXPECT_EQ(S.State, "judged");
  EXPECT_EQ(S.Judge, "beta");
  // Alpha's broken attempt counts, then beta's.
  EXPECT_EQ(S.Attempts, 2);
  EXPECT_EQ(Store.Lease()->Query("SELECT COUNT(*) FROM judged_records").at(0).at(0).value(), "1");
  // The killed judge's record, had it come late, is not stored beside it.
  TJudgedRecord Late = JudgedRecordFromJson(JudgedRecordOf(*Store.Lease(), 1)->Record);
  // Beta's record with only the judge's name changed, so it is well formed and its content gives
  // no other cause for refusal.
  Late.Judge = "alpha";
  std::string Private;
  // 32 bytes, the size of an Ed25519 seed, take 44 characters in Base64; whatever follows them in
  // the key file is left out.
  ASSERT_TRUE(Base64Decode(FileText(Alpha).substr(0, 44), Private));
  TJudgeInfo AlphaInfo{"alpha", Publics["alpha"], "", ""};
  const std::string Body = ToJson(Late);
  // Signed with alpha's real key over these very bytes, so the answer turns on the job being done
  // already and not on a bad signature.
  EXPECT_EQ(StoreJudgedRecord(Store, AlphaInfo, 1, Body, Base64Encode(Ed25519Sign(Private, Body)))
                .Outcome,
            TRecordOutcome::JudgedAlready);
}

TEST_F(JudgeToolTest, AJudgeWaitsWhileItsCpuIsBusyAndTimesOnceItIsQuiet) {
  TRunningService Service(Database, Config);
  Token = Service.Store().AddToken("ann", false);
  const std::string Alpha = NewJudge("alpha");
  ASSERT_EQ(Submit(Service, TRELVIK_GOOD_PLUGIN).Exit, 0);
  cpu_set_t Set;
  ASSERT_EQ(sched_getaffinity(0, sizeof Set, &Set), 0);
  int Cpu = -1;
  // With no break the highest-numbered CPU allowed to this process wins. A fixed number such as 0
  // could lie outside the set, and taskset would then fail.
  for (int C = 0; C < CPU_SETSIZE; ++C)
    if (CPU_ISSET(static_cast<size_t>(C), &Set)) Cpu = C;
  const std::string Pin = "taskset -c " + std::to_string(Cpu) + " ";
  // At the lowest priority: it takes every moment the judge leaves idle, so the CPU is busy
  // whenever the judge looks, yet hardly slows the judge's own work.
  TChild Busy(Pin + "nice -n 19 sh -c 'while :; do :; done'", "/dev/null", "/dev/null");
  // Pinned to the same CPU as the loop, so the loop's load is what this judge measures against its
  // limit of 0.9.
  TChild Judge(Pin + JudgeCommand(Service, Alpha, "--once --max-load=0.9"), Dir.File("alpha.out"),
               Dir.File("alpha.err"));
  // The judge's own message is the sign that it has the job and has found the CPU busy.
  ASSERT_TRUE(WaitFor(
      [&] {
        return FileText(Dir.File("alpha.err")).find("waiting before timing") != std::string::npos;
      },
      120))
      << FileText(Dir.File("alpha.err"));
  // The wait had begun before this sleep and ends only after Busy is killed, which is why
  // WaitedSeconds must come to at least 2.0 below.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(Submission(Service.Store(), 1).State, "judging");  // no timing while busy
  Busy.Kill();
  Busy.Wait();
  ASSERT_TRUE(WaitFor([&] { return Submission(Service.Store(), 1).State == "judged"; }, 180))
      << FileText(Dir.File("alpha.err"));
  // The record is stored while the judge still runs, so its exit code is checked separately, after
  // the state.
  EXPECT_EQ(Judge.Wait(), 0) << FileText(Dir.File("alpha.err"));
  const TJudgedRecord R = JudgedRecordFromJson(JudgedRecordOf(*Service.Store().Lease(), 1)->Record);
  EXPECT_GE(R.MachineState.WaitedSeconds, 2.0);
  ASSERT_TRUE(R.MachineState.OtherLoad);
  // The same limit as on the command line: timing began only once the load of others had fallen to
  // it.
  EXPECT_LE(*R.MachineState.OtherLoad, 0.9);
  EXPECT_EQ(R.MachineState.Cpus, std::vector<int>({Cpu}));
}

}  // namespace
}  // namespace trelvik
