// Judging's throughput and the server's share of it. Jobs per hour with one judge and with two
// (each pinned to a core of its own), rounds of the two interleaved, every job the same plug-in
// judged by the real trelvik-judge on the published data and on hidden data of the same size;
// then the server's cost per judged record: a signed record posted over loopback (signature
// checked, record read, stored), beside a self-reported upload of the hidden run alone, the two
// interleaved, and the Ed25519 check alone. Usage:
//   trelvik-judge-bench [--jobs=4] [--rounds=2] [--records=200] [--cores=A,B]
//                       [--plugin=FILE] [--hidden-data=DIR] [--repetitions=10]
//                       [--conformance-blocks=100000]

#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchCommandLine.h"
#include "base/Ed25519.h"
#include "base/FileSystem.h"
#include "results/JudgedRecord.h"
#include "server/JudgeRoutes.h"
#include "server/JudgedRecords.h"
#include "server/Judges.h"
#include "server/Service.h"
#include "server/Store.h"
#include "server/Submissions.h"

namespace {

using namespace trelvik;
using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point Since) {
  return std::chrono::duration<double>(TClock::now() - Since).count();
}

// Takes its own copy, so sorting leaves the caller's samples in order. An even count gives the
// upper of the two middle values: 1, 2, 3, 4 yields 3, and the default two rounds yield the
// larger. No samples give 0.
double MedianOf(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V.empty() ? 0 : V[V.size() / 2];
}

// Private is the raw key; Public is Base64, as the store and the request header take it; File is
// the path of the Base64 private key that trelvik-judge reads.
struct TJudgeKey {
  std::string Name, Private, Public, File;
};

TJudgeKey MakeJudge(TStore& Store, const std::string& Name, const std::filesystem::path& Dir) {
  TJudgeKey K{Name, NewEd25519PrivateKey(), "", (Dir / (Name + ".key")).string()};
  K.Public = Base64Encode(Ed25519PublicKey(K.Private));
  // The temporary stream closes at the end of this statement, so the key is written out before the
  // mode is narrowed to its owner and before a judge is started with it.
  std::ofstream(K.File) << Base64Encode(K.Private) << "\n";
  ::chmod(K.File.c_str(), 0600);
  AddJudge(Store, Name, K.Public);
  return K;
}

}  // namespace

// Two phases share one store and one service in this process. The rounds time separate
// trelvik-judge processes; the cost loop then posts as alpha from this thread, with a record
// stored in the rounds as its template, so it cannot run before them.
int main(int argc, char** argv) {
  if (trelvik::bench::AnsweredHelpOrVersion(
          argc, argv, "trelvik-judge-bench",
          "Usage: trelvik-judge-bench [--jobs=4] [--rounds=2] [--records=200] [--cores=A,B]\n"
          "                           [--plugin=FILE] [--hidden-data=DIR] [--repetitions=10]\n"
          "                           [--conformance-blocks=100000]\n"
          "Jobs per hour of trelvik-judge (beside this program) with one judge and with two,\n"
          "each pinned to a core of its own (default: the last two this process may use), rounds\n"
          "interleaved; then the server's cost per judged record against a self-reported upload\n"
          "of the same run, interleaved, and the Ed25519 check alone. Default plug-in:\n"
          "../examples/kernels/template.so; default hidden data: the published data files.\n"))
    return 0;
  const std::string Bin = ProgramDirectory(ProgramFileName());
  int Jobs = 4, Rounds = 2, Records = 200;
  std::string Plugin = Bin + "/../examples/kernels/template.so", Hidden = Bin, Cores;
  std::string Repetitions = "10", Blocks = "100000";
  for (int I = 1; I < argc; ++I) {
    const std::string A = argv[I];
    auto Value = [&](const char* Name, std::string& Out) {
      if (A.rfind(Name, 0) != 0) return false;
      Out = A.substr(std::string(Name).size());
      return true;
    };
    std::string V;
    if (Value("--jobs=", V))
      Jobs = std::max(2, std::stoi(V));
    else if (Value("--rounds=", V))
      Rounds = std::stoi(V);
    else if (Value("--records=", V))
      Records = std::stoi(V);
    else if (Value("--cores=", Cores) || Value("--plugin=", Plugin) ||
             Value("--hidden-data=", Hidden) || Value("--repetitions=", Repetitions) ||
             Value("--conformance-blocks=", Blocks))
      continue;
    else {
      std::fprintf(stderr, "trelvik-judge-bench: unknown argument %s (see --help)\n", A.c_str());
      return 2;
    }
  }
  if (Cores.empty()) {
    cpu_set_t Set;
    CPU_ZERO(&Set);
    sched_getaffinity(0, sizeof Set, &Set);
    std::vector<int> Allowed;
    for (size_t C = 0; C < CPU_SETSIZE; ++C)
      if (CPU_ISSET(C, &Set)) Allowed.push_back(static_cast<int>(C));
    if (Allowed.size() < 2) {
      std::fprintf(stderr, "trelvik-judge-bench: two judges need two cores\n");
      return 1;
    }
    // The last two of the cores the affinity mask allows: 0 to 7 give "6,7".
    Cores = std::to_string(Allowed[Allowed.size() - 2]) + "," + std::to_string(Allowed.back());
  }
  const std::string CoreA = Cores.substr(0, Cores.find(',')),
                    CoreB = Cores.substr(Cores.find(',') + 1);
  const std::filesystem::path Dir =
      std::filesystem::temp_directory_path() / ("trelvik-judge-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(Dir);
  const std::string Bytes = ReadWholeFile(Plugin);

  TStore Store((Dir / "bench.sqlite").string());
  TServiceConfig Config;
  Config.Port = 0;
  Config.Threads = 8;
  // The uploads of the cost loop come faster than a token may upload in a minute.
  Config.Limits.RequestsPerMinute = 1000000;
  TService Service(Store, Config);
  // Port 0 leaves the choice of a port to the system, so the judges' address is known only once
  // Bind returns. Run then holds its own thread until Stop.
  const std::string Url = Service.Bind();
  std::thread Serving([&] { Service.Run(); });
  const TJudgeKey Alpha = MakeJudge(Store, "alpha", Dir), Beta = MakeJudge(Store, "beta", Dir);

  // One lane: a judge pinned to Core taking N jobs, one trelvik-judge --once each.
  auto Lane = [&](const TJudgeKey& K, const std::string& Core, int N, bool& Ok) {
    // Each process is pinned by taskset and takes one job, so its start-up counts in the rate.
    // Errors are appended, since both lanes write to one file.
    const std::string Command =
        "taskset -c " + Core + " '" + Bin + "/trelvik-judge' serve --server=" + Url + " --key='" +
        K.File + "' --hidden-data='" + Hidden +
        "' --once --max-load=1 --repetitions=" + Repetitions + " --conformance-blocks=" + Blocks +
        " >/dev/null 2>>'" + (Dir / "judges.err").string() + "'";
    // The call to system comes before && Ok, so a failed job does not keep the later ones from
    // running, while Ok stays false once it is.
    for (int I = 0; I < N; ++I) Ok = std::system(Command.c_str()) == 0 && Ok;
  };
  std::printf(
      "%d jobs of %s per run; judges on cores %s and %s; %s repetitions, %s conformance "
      "blocks\n",
      Jobs, std::filesystem::path(Plugin).filename().c_str(), CoreA.c_str(), CoreB.c_str(),
      Repetitions.c_str(), Blocks.c_str());
  std::printf("round  1 judge jobs/h  2 judges jobs/h  ratio\n");
  std::vector<double> One, Two;
  bool Ok = true;
  for (int Round = 1; Round <= Rounds; ++Round) {
    double Rate[2] = {};
    for (const int Judges : {1, 2}) {
      // The queue is filled before the clock starts, so submitting is not part of the rate.
      for (int J = 0; J < Jobs; ++J) AddSubmission(Store, "contestant", "plugin.so", Bytes);
      const TClock::time_point Start = TClock::now();
      if (Judges == 1) {
        Lane(Alpha, CoreA, Jobs, Ok);
      } else {
        // A flag of its own keeps the two threads from writing the same bool; it is merged after
        // the join.
        bool OkB = true;
        std::thread Second([&] { Lane(Beta, CoreB, Jobs / 2, OkB); });
        // This thread runs alpha's lane, which takes the odd job: 5 jobs split into 2 for beta and
        // 3 here. The clock stops when the slower lane ends.
        Lane(Alpha, CoreA, Jobs - Jobs / 2, Ok);
        Second.join();
        Ok = Ok && OkB;
      }
      // Four jobs in 120 seconds give 4 / 120 * 3600 = 120 jobs an hour.
      Rate[Judges - 1] = Jobs / Seconds(Start) * 3600;
    }
    One.push_back(Rate[0]);
    Two.push_back(Rate[1]);
    std::printf("%5d  %14.1f  %15.1f  %5.2f\n", Round, Rate[0], Rate[1], Rate[1] / Rate[0]);
  }
  std::printf("median %13.1f  %15.1f  %5.2f\n", MedianOf(One), MedianOf(Two),
              MedianOf(Two) / MedianOf(One));
  if (!Ok) std::fprintf(stderr, "some judge failed: see %s\n", (Dir / "judges.err").c_str());

  // The server's cost per judged record, against a self-reported upload of the same run.
  const std::optional<TStoredJudgedRecord> First = JudgedRecordOf(*Store.Lease(), 1);
  if (!First) {
    std::fprintf(stderr, "no judged record to post again\n");
    return 1;
  }
  // A record from a real judging gives the posts their size and content; the loop replaces just
  // its job and judge.
  const TJudgedRecord Template = JudgedRecordFromJson(First->Record);
  const std::string Token = Store.AddToken("uploader", true);
  httplib::Client C(Url.substr(Url.find("://") + 3));
  std::vector<double> Judged, Uploaded, Verify;
  for (int I = 0; I < Records; ++I) {
    const int64_t Job = AddSubmission(Store, "contestant", "plugin.so", Bytes).Id;
    // The job is submitted and claimed as alpha, and the body signed, before the clock starts, so
    // the figure for a judged record is the post alone.
    ClaimJob(Store, "alpha", 600, static_cast<int64_t>(std::time(nullptr)));
    TJudgedRecord R = Template;
    R.Job = Job;
    R.Judge = "alpha";
    const std::string Body = ToJson(R);
    const std::string Path = "/api/v1/judge/jobs/" + std::to_string(Job) + "/record";
    // One reading serves the time header and the signed message, so the two agree.
    const int64_t Now = static_cast<int64_t>(std::time(nullptr));
    // The request signature covers method, path, time and body; the record signature covers the
    // body alone, and is the one checked at the end of the loop.
    const httplib::Headers H = {
        {JUDGEKEYHEADER, Alpha.Public},
        {JUDGETIMEHEADER, std::to_string(Now)},
        {JUDGESIGNATUREHEADER,
         Base64Encode(Ed25519Sign(Alpha.Private, JudgeRequestMessage("POST", Path, Now, Body)))},
        {RECORDSIGNATUREHEADER, Base64Encode(Ed25519Sign(Alpha.Private, Body))}};
    TRunResult Run = *R.Hidden;
    // Gives each upload a time of its own, up to 3000 records within valid minutes: I = 75 becomes
    // minute 11, second 15, and I = 5 minute 10, second 05.
    Run.Time = "2026-12-01T10:" + std::to_string(10 + I / 60) + ":" + (I % 60 < 10 ? "0" : "") +
               std::to_string(I % 60) + "Z";
    const std::string Line = ToJson(Run) + "\n";
    // Interleaved: the judged post, then the upload, then the check alone.
    TClock::time_point Start = TClock::now();
    const httplib::Result P = C.Post(Path, H, Body, "application/json");
    // Taken before the status is looked at, so a failed post still adds its sample.
    Judged.push_back(Seconds(Start) * 1e3);
    if (!P || P->status != 201) {
      std::fprintf(stderr, "judged record %d: %d\n", I, P ? P->status : 0);
      Ok = false;
    }
    Start = TClock::now();
    const httplib::Result U = C.Post("/api/v1/runs", {{"Authorization", "Bearer " + Token}}, Line,
                                     "application/x-ndjson");
    Uploaded.push_back(Seconds(Start) * 1e3);
    if (!U || U->status != 200) {
      std::fprintf(stderr, "upload %d: %d %s\n", I, U ? U->status : 0, U ? U->body.c_str() : "");
      Ok = false;
    }
    std::string Public, Signature;
    Base64Decode(Alpha.Public, Public);
    // Decoding stays outside the timing, which holds just the Ed25519 check on raw bytes.
    Base64Decode(H.find(RECORDSIGNATUREHEADER)->second, Signature);
    Start = TClock::now();
    if (!Ed25519Verify(Public, Body, Signature)) Ok = false;
    Verify.push_back(Seconds(Start) * 1e3);
  }
  std::printf(
      "server per record (median of %d, ms): judged %.3f (record %zu bytes), "
      "self-reported upload of its hidden run %.3f, Ed25519 check %.4f\n",
      Records, MedianOf(Judged), First->Record.size(), MedianOf(Uploaded), MedianOf(Verify));
  // Stop makes Run return, without which the join would wait for ever.
  Service.Stop();
  Serving.join();
  std::error_code Ignored;
  // The error_code overload does not throw, so a directory that cannot be removed leaves the exit
  // code as it is.
  std::filesystem::remove_all(Dir, Ignored);
  if (!Ok) std::fprintf(stderr, "a post or an upload was not stored\n");
  return Ok ? 0 : 1;
}
