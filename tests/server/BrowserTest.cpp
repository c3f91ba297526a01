// The service's pages as a browser renders them: headless Chromium on the leaderboard, a
// kernel's history and a diff with records of three machines. No console message, every kernel
// and machine in the DOM, no script element; screenshots kept under the build tree.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "ResultsTestSupport.h"
#include "ServerTestSupport.h"
#include "server/Pages.h"
#include "server/RecordRows.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

// Chromium headless with a fresh profile; --no-sandbox only as root, where it will not start
// without it.
TToolRun Chromium(const std::string& Url, const std::string& Mode, const TServerTempDir& Dir) {
  // The counter gives each browser start its own profile directory, so no state carries over from
  // one page to the next.
  static int Profiles = 0;
  const std::string Profile = Dir.File("profile-" + std::to_string(++Profiles));
  fs::create_directories(Profile);
  // A browser that hangs is ended after 120 seconds with a non-zero exit, so the test fails
  // instead of waiting forever.
  std::string Command = std::string("timeout 120 ") + TRELVIK_CHROMIUM +
                        " --headless --disable-gpu --disable-background-networking"
                        " --disable-component-update --disable-sync --no-first-run"
                        " --user-data-dir='" +
                        Profile + "' ";
  if (geteuid() == 0) Command += "--no-sandbox ";
  // Logging goes to stderr, which leaves stdout to the dumped DOM. The URL is quoted because the &
  // in the diff's address would otherwise end the shell command; Mode is not, so callers quote
  // paths in it themselves.
  Command += "--enable-logging=stderr --v=0 --window-size=1400,1200 " + Mode + " '" + Url + "'";
  return RunShell(Command, Dir);
}

TRunResult MachineRun(const TFixtureMachine& M, const char* Kind, int Seq,
                      std::vector<TKernelResult> K) {
  TRunResult R = FixtureRun(M, Kind, Seq);
  R.Kernels = std::move(K);
  for (TKernelResult& E : R.Kernels) {
    // Validation records carry no timings, so what FixtureKernel filled in is removed again.
    if (std::string(Kind) == "validation") {
      E.Timing.reset();
      E.TimingChecks.reset();
    }
    // The test numbers its records M * 10 + K, so this picks the second of each machine: 2, 12 and
    // 22.
    if (Seq % 10 == 2)
      E.Conformance = TConformanceRecord{1, 1000, 0, 0, true, std::nullopt, std::nullopt};
  }
  return R;
}

TEST(BrowserTest, LeaderboardKernelAndDiffPagesRenderCleanWithEveryKernelAndMachine) {
  if (access(TRELVIK_CHROMIUM, X_OK) != 0)
    GTEST_SKIP() << TRELVIK_CHROMIUM << " is not installed (apt-get install chromium)";
  TServerTempDir Dir("browser");
  TServiceConfig Config;
  Config.KnownData = {KnownDataSha};
  TRunningService S(Dir.File("db.sqlite"), Config);
  const std::string Token = S.Store().AddToken("lab", true);
  // Two machines share a class and the third has another, so the leaderboard has two classes to
  // show.
  const TFixtureMachine Machines[] = {
      {"alder", "12th Gen Intel(R) Core(TM) i7-12700", "Blended_AVX2"},
      {"birch", "AMD Ryzen 9 7950X 16-Core Processor", "Blended_AVX2", 0xa60f12, 16},
      {"cedar", "Intel(R) Pentium(R) 4 CPU 3.00GHz", "Blended_SSE2", 0xf43, 1}};
  // Markup in a kernel's name must reach the page as text: the DOM may hold it escaped, but no
  // script element.
  const std::string Evil = "InverseDCT_Evil<script>alert(1)</script>_Pas_9_a";
  std::vector<TRunResult> Records;
  for (int M = 0; M < 3; ++M) {
    // The scales 1, 1.5 and 2 give reference medians of 10, 15 and 20 ns and GMV medians of 4, 6
    // and 8, a speedup of 2.5 on every machine.
    const double Scale = 1 + M * 0.5;
    const std::vector<TKernelResult> Kernels = {
        FixtureKernel("InverseDCT_Ref_Pas_1_a", 10 * Scale, true),
        FixtureKernel("InverseDCT_GMV_Pas_10_a", 4 * Scale, true),
        FixtureKernel(Evil, 6 * Scale, true)};
    for (int K = 1; K <= 3; ++K)
      Records.push_back(
          MachineRun(Machines[M], K == 3 ? "measurement" : "validation", M * 10 + K, Kernels));
  }
  ASSERT_EQ(Post(S.Url(), "/api/v1/runs", Body(Records), Token).Status, 200);

  const std::string Artifacts = std::string(TRELVIK_TEST_ARTIFACTS) + "/server";
  fs::create_directories(Artifacts);
  // Each machine uploads two validations and then a measurement, so runs 3 and 6 are the
  // measurements of alder and birch. The kernel page is that of GMV, the second kernel of the
  // first record.
  const std::pair<const char*, std::string> Pages[] = {
      {"leaderboard", "/"},
      {"kernel", "/kernels/" + KernelId(KernelKey(Records[0], Records[0].Kernels[1]))},
      {"diff", "/diff?a=3&b=6"},
      {"machine", "/machines/" + MachineId("lab", Machines[0].Signature, Machines[0].Brand,
                                           Machines[0].Cores, Machines[0].Host)},
  };
  for (const auto& [Name, Path] : Pages) {
    SCOPED_TRACE(Name);
    const TToolRun Dom = Chromium(S.Url() + Path, "--dump-dom", Dir);
    ASSERT_EQ(Dom.Exit, 0) << Dom.Err;
    EXPECT_EQ(ConsoleMessages(Dom.Err), std::vector<std::string>{});
    EXPECT_EQ(Dom.Out.find("<script"), std::string::npos);
    EXPECT_NE(Dom.Out.find("InverseDCT_GMV_Pas_10_a"), std::string::npos);
    if (std::string(Name) == "diff") {
      EXPECT_NE(Dom.Out.find(Machines[0].Brand), std::string::npos);
      EXPECT_NE(Dom.Out.find(Machines[1].Brand), std::string::npos);
    }
    // The kernel page covers GMV alone, so the other two names are not expected there.
    if (std::string(Name) != "kernel") {
      EXPECT_NE(Dom.Out.find("InverseDCT_Ref_Pas_1_a"), std::string::npos);
      EXPECT_NE(Dom.Out.find("InverseDCT_Evil&lt;script&gt;alert(1)&lt;/script&gt;_Pas_9_a"),
                std::string::npos);
    }
    // The diff covers two machines and the machine page one, so all three ids are looked for only
    // on the leaderboard and the kernel page.
    if (std::string(Name) != "diff" && std::string(Name) != "machine") {
      for (const TFixtureMachine& M : Machines)
        EXPECT_NE(Dom.Out.find(MachineId("lab", M.Signature, M.Brand, M.Cores, M.Host)),
                  std::string::npos)
            << M.Host;
    }
    if (std::string(Name) == "leaderboard") {
      for (const TFixtureMachine& M : Machines)
        EXPECT_NE(Dom.Out.find(M.Brand), std::string::npos) << M.Brand;
    }
    const std::string Shot = Artifacts + "/" + Name + ".png";
    // The artifacts outlive a test run. An old screenshot left in place would satisfy the check
    // for the file even if Chromium wrote none.
    fs::remove(Shot);
    const TToolRun Screenshot = Chromium(S.Url() + Path, "--screenshot='" + Shot + "'", Dir);
    EXPECT_EQ(ConsoleMessages(Screenshot.Err), std::vector<std::string>{});
    ASSERT_TRUE(fs::exists(Shot)) << Screenshot.Err;
  }
}

}  // namespace
}  // namespace trelvik
