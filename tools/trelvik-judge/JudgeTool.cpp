/*
 * Runs a judge's command line: it makes or shows an Ed25519 key, or serves by leasing jobs,
 * judging plug-ins and posting signed records. RunJudgeTool parses the options into one TArgs that
 * the commands read, and turns exceptions into exit codes. Serve loads the key and both data sets
 * once, then hands each lease to JudgeJob, which downloads the plug-in, checks its hash, judges it
 * in a folder of its own and posts the result. Meanwhile a TLeaseKeeper thread renews the lease
 * through the same TJudgeClient, whose Request changes no member.
 */
#include "JudgeTool.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <thread>

#include "HttpClient.h"
#include "JudgeMachine.h"
#include "Judging.h"
#include "Upload.h"
#include "base/Ed25519.h"
#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/Sha256.h"
#include "results/ResultsFile.h"
#include "runner/client/RunnerProcess.h"
#include "server/JudgeRoutes.h"
#include "server/Judges.h"
#include "sysinfo/MachineDescription.h"

namespace trelvik {
namespace {

using json = nlohmann::json;

// The defaults quoted here are plain text, so a change to those in TArgs must be repeated by hand.
const char* const Help =
    "Usage: trelvik-judge COMMAND [OPTIONS]\n"
    "Judges submissions on this machine for a trelvik-server and signs what it finds.\n\n"
    "  key new --key=FILE      makes an Ed25519 key in FILE (readable by you alone) and prints\n"
    "                          its public key for: trelvik-server judge add NAME --public-key=KEY\n"
    "  key public --key=FILE   prints the public key of FILE\n"
    "  serve --server=URL --key=FILE --hidden-data=DIR [--once] [--published-data=DIR]\n"
    "        [--repetitions=N] [--conformance-blocks=N] [--max-load=SHARE]\n"
    "        [--poll-seconds=S] [--allow-unconfined]\n"
    "      takes the next job from the server (a lease it renews while it works), lists the\n"
    "      plug-in's kernels in a confined runner and runs validation, conformance and timing\n"
    "      (interleaved with the reference) on the published data (default: the data files\n"
    "      beside this program) and on the hidden data in DIR (made with trelvik-data from\n"
    "      photographs no contestant has), then posts the record signed with the key. Before\n"
    "      timing it waits while others keep its CPUs more than SHARE busy (default 0.05; pin\n"
    "      it with taskset). --once: one job, then exit. Defaults: 10 repetitions, 100000\n"
    "      conformance blocks, a poll every 5 s while the queue is empty.\n";

struct TArgs {
  // Arguments that do not start with "--", in order: Words[0] is the command, and for key Words[1]
  // is new or public.
  std::vector<std::string> Words;
  std::string Key, Server, HiddenData, PublishedData;
  bool Once = false, AllowUnconfined = false;
  uint32_t Repetitions = 10;
  size_t ConformanceBlocks = CONFORMANCEBLOCKS;
  double MaxLoad = 0.05;
  double PollSeconds = 5;
};

// %g keeps six significant digits and drops trailing zeros: 0.05 gives "0.05", and 10000000 gives
// "1e+07".
std::string Fixed(double V) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%g", V);
  return Text;
}

// Matches Name only with its "=", so "--key=a=b" gives "a=b" while a bare "--key" does not match
// and ends as an unknown option in Parse. Out is left alone when there is no match.
bool Value(const std::string& Arg, const char* Name, std::string& Out) {
  const std::string Prefix = std::string(Name) + "=";
  if (Arg.rfind(Prefix, 0) != 0) return false;
  Out = Arg.substr(Prefix.size());
  return true;
}

double Real(const std::string& Text, const char* Option, double Low, double High) {
  char* End = nullptr;
  const double V = std::strtod(Text.c_str(), &End);
  // strtod turns an empty text into 0 without complaint, hence the first test. The range test is
  // written as a negated "inside" so that NaN, for which both comparisons are false, is refused
  // too.
  if (Text.empty() || *End != '\0' || !(V >= Low && V <= High))
    throw EConvertError(std::string(Option) + ": \"" + Text + "\" is not a number from " +
                        Fixed(Low) + " to " + Fixed(High));
  return V;
}

// Later options overwrite earlier ones. The whole-number options also pass through Real, so "1e3"
// is taken as 1000 and a fraction is cut off: 2.5 repetitions become 2.
TArgs Parse(const std::vector<std::string>& Args) {
  TArgs A;
  for (const std::string& Arg : Args) {
    std::string V;
    if (Value(Arg, "--key", A.Key) || Value(Arg, "--server", A.Server) ||
        Value(Arg, "--hidden-data", A.HiddenData) ||
        Value(Arg, "--published-data", A.PublishedData))
      continue;
    if (Arg == "--once")
      A.Once = true;
    else if (Arg == "--allow-unconfined")
      A.AllowUnconfined = true;
    else if (Value(Arg, "--repetitions", V))
      A.Repetitions = static_cast<uint32_t>(Real(V, "--repetitions", 1, 1000));
    else if (Value(Arg, "--conformance-blocks", V))
      A.ConformanceBlocks = static_cast<size_t>(Real(V, "--conformance-blocks", 1, 10000000));
    else if (Value(Arg, "--max-load", V))
      A.MaxLoad = Real(V, "--max-load", 0, 1);
    else if (Value(Arg, "--poll-seconds", V))
      A.PollSeconds = Real(V, "--poll-seconds", 0.1, 3600);
    else if (Arg.rfind("--", 0) == 0)
      throw EConvertError("unknown option " + Arg);
    else
      A.Words.push_back(Arg);
  }
  if (A.Key.empty()) throw EConvertError("--key=FILE is needed");
  return A;
}

std::string PrivateKeyOf(const std::string& File) {
  std::string Raw;
  // Base64 that decodes well can still have the wrong length, so the size is checked before the
  // bytes are used as a key.
  if (!Base64Decode(ReadPrivateFile(File, "--key"), Raw) || Raw.size() != ED25519KEYBYTES)
    throw Exception("--key=" + File + " holds no Ed25519 key of trelvik-judge key new");
  return Raw;
}

std::string ErrorOf(const THttpReply& R) {
  // With exceptions turned off, a body that is not JSON parses to a discarded value. That is no
  // object, so the reply falls through to its bare status, such as "HTTP 502".
  const json J = json::parse(R.Body, nullptr, false);
  if (J.is_object() && J.contains("error") && J["error"].is_string())
    return J["error"].get<std::string>();
  return "HTTP " + std::to_string(R.Status);
}

// The judge's side of the server: every request signed with its key.
class TJudgeClient {
 public:
  TJudgeClient(std::string Server, std::string PrivateKey)
      : FServer(std::move(Server)),
        FKey(std::move(PrivateKey)),
        FPublic(Base64Encode(Ed25519PublicKey(FKey))) {}

  // The signature covers the method, the path without the server's address, the time and the body.
  // The time signed must be the very value sent in the header, so Now is read once. Each call
  // signs afresh, also when the same record is posted again.
  THttpReply Request(const std::string& Method, const std::string& Path,
                     const std::string& Body = "", std::vector<std::string> Headers = {}) const {
    const int64_t Now = static_cast<int64_t>(std::time(nullptr));
    Headers.push_back(std::string(JUDGEKEYHEADER) + ": " + FPublic);
    Headers.push_back(std::string(JUDGETIMEHEADER) + ": " + std::to_string(Now));
    Headers.push_back(
        std::string(JUDGESIGNATUREHEADER) + ": " +
        Base64Encode(Ed25519Sign(FKey, JudgeRequestMessage(Method, Path, Now, Body))));
    return HttpRequest(Method, ServerUrl(FServer, Path), Headers, Body);
  }
  // Signs the body alone, with no time or path, so this signature belongs to the record and not to
  // the request that carries it.
  std::string SignRecord(const std::string& Body) const {
    return Base64Encode(Ed25519Sign(FKey, Body));
  }

 private:
  // Members are initialised in this order, and FPublic is computed from FKey, so FKey must stay
  // before it.
  std::string FServer, FKey, FPublic;
};

// Renews the job's lease every third of its time until stopped; Lost() once the server says
// the lease is another's.
class TLeaseKeeper {
 public:
  // Client and Err are held by reference in the thread and must outlive this object. A lease of 60
  // s is renewed every 20000 ms; the floor of 200 ms keeps a tiny or zero lease from turning the
  // loop into a busy one.
  TLeaseKeeper(const TJudgeClient& Client, int64_t Job, int LeaseSeconds, std::ostream& Err)
      : FThread([this, &Client, Job, LeaseSeconds, &Err] {
          const auto Every = std::chrono::milliseconds(std::max(200, LeaseSeconds * 1000 / 3));
          std::unique_lock<std::mutex> Lock(FMutex);
          while (!FStop) {
            // The wait gives true only once FStop is set, which ends the thread; false means the
            // time is up and a renewal is due. A spurious wake-up does neither.
            if (FWake.wait_for(Lock, Every, [this] { return FStop; })) break;
            // The lock is released during the request so that Lost() and the destructor need not
            // wait for the network to get the mutex.
            Lock.unlock();
            const THttpReply R =
                Client.Request("POST", "/api/v1/judge/jobs/" + std::to_string(Job) + "/renew");
            Lock.lock();
            // Only 409 marks the lease as lost. After another failed renewal the loop simply tries
            // again at the next interval.
            if (R.Status == 409) {
              FLost = true;
              Err << "trelvik-judge: job " << Job << ": " << ErrorOf(R) << "\n";
            }
          }
        }) {}
  ~TLeaseKeeper() {
    {
      // FStop is set under the mutex so that the thread cannot miss the wake-up between testing
      // the flag and going to sleep. The join then waits for a renewal still under way.
      const std::lock_guard<std::mutex> Lock(FMutex);
      FStop = true;
    }
    FWake.notify_all();
    FThread.join();
  }
  bool Lost() {
    const std::lock_guard<std::mutex> Lock(FMutex);
    return FLost;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FStop = false, FLost = false;
  // Declared last so that the mutex, the condition variable and both flags exist before the thread
  // starts using them.
  std::thread FThread;
};

int Keys(const TArgs& A, std::ostream& Out) {
  const std::string Sub = A.Words.size() == 2 ? A.Words[1] : "";
  if (Sub == "new") {
    const std::string Private = NewEd25519PrivateKey();
    // The file is written before the public key is printed; if it exists already, the throw comes
    // first and no key is shown.
    WritePrivateFile(A.Key, Base64Encode(Private) + "\n");
    Out << Base64Encode(Ed25519PublicKey(Private)) << "\n";
    return 0;
  }
  if (Sub == "public") {
    Out << Base64Encode(Ed25519PublicKey(PrivateKeyOf(A.Key))) << "\n";
    return 0;
  }
  throw EConvertError("key new --key=FILE | key public --key=FILE");
}

// Waits until others keep the judge's CPUs at most MaxLoad busy, saying so while it waits.
void WaitForQuiet(const TArgs& A, TJudgeMachineState& State, std::ostream& Err) {
  State.Cpus = AllowedCpus();
  const auto Start = std::chrono::steady_clock::now();
  for (;;) {
    State.OtherLoad = OthersLoad(State.Cpus, 1.0);
    // An unknown load counts as quiet, since waiting would not make it known. With a MaxLoad of
    // 0.05, a load of 0.2 is reported as 20% and measured again after the pause.
    if (!State.OtherLoad || *State.OtherLoad <= A.MaxLoad) break;
    Err << "trelvik-judge: the CPUs are " << Fixed(100 * *State.OtherLoad)
        << "% busy with other work; waiting before timing\n";
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(A.PollSeconds, 5.0)));
  }
  // Adds to the total instead of setting it, so that waits from several calls for one job are
  // summed.
  State.WaitedSeconds +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// One leased job from lease to posted record. False when the record was not stored.
bool JudgeJob(const TArgs& A, const TJudgeClient& Client, const json& Lease,
              const TJudgeData& Published, const TJudgeData& Hidden, std::ostream& Out,
              std::ostream& Err) {
  const int64_t Job = Lease.at("job").get<int64_t>();
  const std::string Sha = Lease.at("sha256").get<std::string>();
  const int LeaseSeconds = Lease.at("lease_seconds").get<int>();
  Out << "job " << Job << ": " << Sha.substr(0, 16) << ", lease " << LeaseSeconds << " s"
      << std::endl;
  // Starts before the download and runs until this function is left, so posting is covered too. It
  // is declared before Remove and therefore destroyed after it: the lease is still being renewed
  // while the folder is deleted.
  TLeaseKeeper Keeper(Client, Job, LeaseSeconds, Err);
  const THttpReply File =
      Client.Request("GET", "/api/v1/judge/jobs/" + std::to_string(Job) + "/plugin");
  // A throw from here on also leaves the loop in Serve, and RunJudgeTool then returns 1.
  if (File.Status != 200) throw Exception("job " + std::to_string(Job) + ": " + ErrorOf(File));
  if (Sha256Hex(File.Body) != Sha)
    throw Exception("job " + std::to_string(Job) + ": the file is not the one leased");
  // The job's own folder, removed with everything the runs wrote there (hidden blocks too).
  const std::filesystem::path Folder =
      std::filesystem::temp_directory_path() /
      ("trelvik-judge-" + std::to_string(ThisProcessId()) + "-" + std::to_string(Job));
  // Clears what an earlier run with the same process id and job number may have left;
  // WritePrivateFile would refuse an existing submission.so.
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder);
  struct TRemove {
    std::filesystem::path P;
    ~TRemove() {
      // The error_code form reports a failed removal without throwing, which matters in a
      // destructor that may run while another exception is passing.
      std::error_code Ignored;
      std::filesystem::remove_all(P, Ignored);
    }
  } Remove{Folder};
  const std::string PluginPath = (Folder / "submission.so").string();
  WritePrivateFile(PluginPath, File.Body);

  TJudgingSetup Setup;
  Setup.RunnerPath = DefaultRunnerPath();
  Setup.Published = &Published;
  Setup.Hidden = &Hidden;
  Setup.Repetitions = A.Repetitions;
  Setup.ConformanceBlocks = A.ConformanceBlocks;
  Setup.WorkFolder = Folder.string();
  Setup.RequireConfinement = !A.AllowUnconfined;
  TJudgeMachineState State;
  // Captures State by reference: the waits fill it while JudgeSubmission runs, and it is copied
  // into the record afterwards.
  Setup.BeforeTiming = [&] { WaitForQuiet(A, State, Err); };
  const std::string Started = CurrentTimeIso8601();
  TJudgedRecord Record = JudgeSubmission(Job, PluginPath, Sha, Setup);
  Record.Judge = Lease.at("judge").get<std::string>();
  Record.Started = Started;
  Record.Finished = CurrentTimeIso8601();
  // Record.MachineState is replaced as a whole below, so the warnings and notes already in it are
  // carried over to State first.
  State.Warnings = Record.MachineState.Warnings;
  State.Notes = Record.MachineState.Notes;
  // The list is still empty if judging ended before any timing, as WaitForQuiet is what fills it.
  if (State.Cpus.empty()) State.Cpus = AllowedCpus();
  Record.MachineState = State;
  if (Keeper.Lost())
    Err << "trelvik-judge: job " << Job << ": the lease was lost; posting anyway\n";
  // Serialised once, so that the signature and every try cover the same bytes.
  const std::string Body = ToJson(Record);
  const std::string Path = "/api/v1/judge/jobs/" + std::to_string(Job) + "/record";
  // A post whose answer was lost is sent again: the server keeps the same bytes once.
  THttpReply Posted;
  // Relies on a new THttpReply having Status 0 to enter the loop. No answer or a 5xx is tried
  // again at once, up to three posts in all; a 4xx ends the loop, as the same bytes would be
  // refused again.
  for (int Try = 0; Try < 3 && (Posted.Status == 0 || Posted.Status >= 500); ++Try)
    Posted = Client.Request("POST", Path, Body,
                            {std::string(RECORDSIGNATUREHEADER) + ": " + Client.SignRecord(Body),
                             "Content-Type: application/json"});
  if (Posted.Status != 200 && Posted.Status != 201) {
    Err << "trelvik-judge: job " << Job
        << ": the record was not stored: " << (Posted.Status ? ErrorOf(Posted) : Posted.Body)
        << "\n";
    return false;
  }
  for (const TJudgedVerdict& V : Record.Verdicts)
    Out << "  " << V.Name << "  " << (V.Passed ? "Passed" : "Failed: " + V.Reason) << "\n";
  if (!Record.Refused.empty()) Out << "  refused: " << Record.Refused << "\n";
  Out << "job " << Job << ": record stored" << std::endl;
  return true;
}

int Serve(const TArgs& A, std::ostream& Out, std::ostream& Err) {
  if (A.Server.empty()) throw EConvertError("serve needs --server=URL");
  if (A.HiddenData.empty()) throw EConvertError("serve needs --hidden-data=DIR");
  CheckServerUrl(A.Server);
  const TJudgeClient Client(A.Server, PrivateKeyOf(A.Key));
  // Both data sets are loaded before the first lease, so a bad folder fails before a job is taken.
  const TJudgeData Published = LoadJudgeData(
      A.PublishedData.empty() ? ProgramDirectory(ProgramFileName()) : A.PublishedData);
  const TJudgeData Hidden = LoadJudgeData(A.HiddenData);
  bool AllStored = true;
  for (;;) {
    const THttpReply R = Client.Request("POST", "/api/v1/judge/lease");
    if (R.Status == 200) {
      // JudgeJob stands left of && so that it runs even after an earlier record was not stored.
      AllStored =
          JudgeJob(A, Client, json::parse(R.Body), Published, Hidden, Out, Err) && AllStored;
      if (A.Once) return AllStored ? 0 : 1;
      // Asks for the next lease at once; the pause below is for an empty queue or a failed
      // request.
      continue;
    }
    if (R.Status == 401 || R.Status == 403)
      throw Exception("the server refuses this judge: " + ErrorOf(R));
    // 204 means no job is waiting and is passed over in silence. Other failures, a missing
    // connection included, are reported and polled again.
    if (R.Status != 204)
      Err << "trelvik-judge: no lease: " << (R.Status ? ErrorOf(R) : R.Body) << "\n";
    std::this_thread::sleep_for(std::chrono::duration<double>(A.PollSeconds));
  }
}

}  // namespace

int RunJudgeTool(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  if (Args.empty() || Args[0] == "--help" || Args[0] == "-h") {
    (Args.empty() ? Err : Out) << Help;
    // Help that was asked for is a success on Out; a call without arguments gets the same text on
    // Err and status 2.
    return Args.empty() ? 2 : 0;
  }
  if (Args[0] == "--version") {
    Out << VersionLine("trelvik-judge") << "\n";
    return 0;
  }
  try {
    const TArgs A = Parse(Args);
    if (A.Words.empty()) throw EConvertError("no command");
    if (A.Words[0] == "key") return Keys(A, Out);
    if (A.Words[0] == "serve" && A.Words.size() == 1) return Serve(A, Out, Err);
    throw EConvertError("unknown command " + A.Words[0]);
  } catch (const EConvertError& E) {
    // Wrong usage gives the help text and status 2, while failures during the work give only their
    // message and status 1.
    Err << "trelvik-judge: " << E.Message() << "\n" << Help;
    return 2;
  } catch (const std::exception& E) {
    Err << "trelvik-judge: " << E.what() << "\n";
    return 1;
  }
}

}  // namespace trelvik
