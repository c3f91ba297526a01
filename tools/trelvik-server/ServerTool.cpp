/*
 * Runs the server program's command line: serving, and managing tokens, judges and exported
 * records in the database. RunServerTool answers help and version requests itself, then has Parse
 * turn all arguments into one TArgs and passes it to the function for the first plain word. Each
 * command opens its own TStore from the same --database value. Results go to Out and complaints to
 * Err; an EConvertError becomes the help text and exit code 2, another exception exit code 1.
 */
#include "ServerTool.h"

#include <algorithm>

#include "EndSignalWatch.h"

#include <sstream>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "results/ResultsFile.h"
#include "server/Judges.h"
#include "server/Service.h"
#include "server/Store.h"
#include "sysinfo/MachineDescription.h"
#include "validation/TestData.h"

namespace trelvik {
namespace {

const char* const Help =
    "Usage: trelvik-server COMMAND [OPTIONS]\n"
    "Stores run records uploaded by trelvik-measure upload and serves the leaderboard.\n\n"
    "  serve --database=FILE|URL --listen=HOST:PORT [--tls-cert=F --tls-key=F]\n"
    "        [--data-sha256=H,...] [--insecure-http] [--access-log=FILE] [limits]\n"
    "      serves until SIGINT or SIGTERM; prints \"listening on URL\" once it accepts\n"
    "      connections (port 0 picks a free port). Without TLS only a loopback address is\n"
    "      served unless --insecure-http. --data-sha256: the data files whose timings rank\n"
    "      (default: those beside this program). --access-log: one JSON line per request\n"
    "      (time, address, token name, route, status, records stored), appended to FILE.\n"
    "      Limits, with their defaults:\n"
    "        --max-body-bytes=8388608 --max-records=1000 --max-requests-per-minute=120\n"
    "        --header-seconds=10 --request-seconds=30 --max-connections-per-address=8\n"
    "        --threads=16   (the headers and the whole request are timed from accept; a\n"
    "        client with its connections open has the next one refused at accept)\n"
    "      Judging: --lease-seconds=60 (a job's lease, renewed by its judge) and\n"
    "        --max-submission-bytes=4194304 (the largest plug-in submitted).\n"
    "      --max-database-pages=N caps a SQLite file at N pages (uploads beyond get 503).\n"
    "  token add NAME [--trusted] --database=...   prints a new token alone; only its hash\n"
    "                                               is stored. Records of untrusted tokens\n"
    "                                               are shown and never rank.\n"
    "  token list --database=...\n"
    "  token revoke NAME [--purge] --database=...  --purge also removes every record the\n"
    "                                               token uploaded\n"
    "  export --database=...                       every record as JSON Lines\n"
    "  judge add NAME --public-key=KEY --database=...  registers a judge by the public key\n"
    "                                               trelvik-judge key new printed\n"
    "  judge list --database=...\n"
    "  judge revoke NAME --database=...\n"
    "  --help, --version\n\n"
    "The database is a SQLite file, or postgresql://... (give the password in PGPASSWORD or\n"
    "~/.pgpass, not in the URL, which others may see on the command line).\n"
    "Exit codes: 0 done (serve: ended by SIGINT or SIGTERM), 1 the database or the address\n"
    "could not be used, 2 a usage error.\n";

// Holds every option of every command, whichever is run. Words has the arguments without a leading
// "--" in order: for "token add lab" Words[0] is the command, Words[1] the action and Words[2] the
// name.
struct TArgs {
  std::vector<std::string> Words;
  std::string Url, Listen = "127.0.0.1:8080", TlsCert, TlsKey, DataSha, AccessLog, PublicKey;
  bool Trusted = false, InsecureHttp = false, Purge = false;
  TServiceLimits Limits;
  TJudgingConfig Judging;
  int Threads = 16;
  TDatabaseOptions Database;
};

// The "=" belongs to the prefix, so "--tls-certificate=F" isn't taken for --tls-cert and a bare
// "--tls-cert" doesn't match either. Out is written only on a match.
bool Value(const std::string& Arg, const char* Name, std::string& Out) {
  const std::string Prefix = std::string(Name) + "=";
  if (Arg.rfind(Prefix, 0) != 0) return false;
  Out = Arg.substr(Prefix.size());
  return true;
}

long Count(const std::string& Text, const char* Option, long Max) {
  char* End = nullptr;
  const long N = std::strtol(Text.c_str(), &End, 10);
  // End has to reach the end of the text, which refuses "12x". A number too large for long comes
  // back as LONG_MAX and fails the test against Max.
  if (Text.empty() || *End != '\0' || N < 1 || N > Max)
    throw EConvertError(std::string(Option) + ": \"" + Text + "\" is not a count from 1 to " +
                        std::to_string(Max));
  return N;
}

TArgs Parse(const std::vector<std::string>& Args) {
  TArgs A;
  for (const std::string& Arg : Args) {
    std::string V;
    // Value leaves its target alone when it doesn't match, so trying the fields one after another
    // sets at most one. A repeated option overwrites the earlier value.
    if (Value(Arg, "--database", A.Url) || Value(Arg, "--listen", A.Listen) ||
        Value(Arg, "--tls-cert", A.TlsCert) || Value(Arg, "--tls-key", A.TlsKey) ||
        Value(Arg, "--data-sha256", A.DataSha) || Value(Arg, "--access-log", A.AccessLog) ||
        Value(Arg, "--public-key", A.PublicKey))
      continue;
    // The last two branches of this chain must stay last: whatever begins with "--" and wasn't
    // recognised is an error, "--database" without "=" included, and the rest are words.
    if (Arg == "--trusted")
      A.Trusted = true;
    else if (Arg == "--purge")
      A.Purge = true;
    else if (Arg == "--insecure-http")
      A.InsecureHttp = true;
    else if (Value(Arg, "--max-body-bytes", V))
      A.Limits.BodyBytes = static_cast<size_t>(Count(V, "--max-body-bytes", 1L << 30));
    else if (Value(Arg, "--max-records", V))
      A.Limits.RecordsPerRequest = static_cast<size_t>(Count(V, "--max-records", 1000000));
    else if (Value(Arg, "--max-requests-per-minute", V))
      A.Limits.RequestsPerMinute = static_cast<int>(Count(V, "--max-requests-per-minute", 1000000));
    else if (Value(Arg, "--header-seconds", V))
      A.Limits.HeaderSeconds = static_cast<int>(Count(V, "--header-seconds", 3600));
    else if (Value(Arg, "--request-seconds", V))
      A.Limits.RequestSeconds = static_cast<int>(Count(V, "--request-seconds", 3600));
    else if (Value(Arg, "--max-connections-per-address", V))
      A.Limits.ConnectionsPerAddress =
          static_cast<int>(Count(V, "--max-connections-per-address", 10000));
    else if (Value(Arg, "--max-database-pages", V))
      A.Database.SqliteMaxPages = Count(V, "--max-database-pages", 1L << 40);
    else if (Value(Arg, "--lease-seconds", V))
      A.Judging.LeaseSeconds = static_cast<int>(Count(V, "--lease-seconds", 86400));
    else if (Value(Arg, "--max-submission-bytes", V))
      A.Judging.MaxSubmissionBytes =
          static_cast<size_t>(Count(V, "--max-submission-bytes", 1L << 30));
    else if (Value(Arg, "--threads", V))
      A.Threads = static_cast<int>(Count(V, "--threads", 1024));
    else if (Arg.rfind("--", 0) == 0)
      throw EConvertError("unknown option " + Arg);
    else
      A.Words.push_back(Arg);
  }
  // Asked of every command that gets this far, since each of them opens the store.
  if (A.Url.empty()) throw EConvertError("--database=FILE|URL is needed");
  return A;
}

std::set<std::string> KnownData(const std::string& List) {
  std::set<std::string> Known;
  // A list given replaces the files beside the program, it doesn't add to them. "--data-sha256="
  // with nothing after it counts as not given.
  if (!List.empty()) {
    std::istringstream In(List);
    for (std::string H; std::getline(In, H, ',');) {
      // The set compares text exactly, so one spelling is enforced here. An empty item, as in
      // "H1,,H2", has length 0 and is refused too.
      if (H.size() != 64 || H.find_first_not_of("0123456789abcdef") != std::string::npos)
        throw EConvertError("--data-sha256: \"" + H + "\" is not 64 lower-case hex digits");
      Known.insert(H);
    }
    return Known;
  }
  // A data file that isn't there is passed over, so the result can be empty; Serve prints a notice
  // then.
  const std::string Dir = ProgramDirectory(ProgramFileName());
  for (const char* Name : {VALIDATEDATAFILENAME, BENCHMARKDATAFILENAME})
    if (FileExists(Dir + "/" + Name)) Known.insert(Sha256OfFile(Dir + "/" + Name));
  return Known;
}

void SplitListen(const std::string& Listen, TServiceConfig& C) {
  // The last colon divides host and port, because an IPv6 host has colons of its own: "[::1]:8080"
  // gives "[::1]" and "8080", and the brackets come off below.
  const size_t Colon = Listen.rfind(':');
  if (Colon == std::string::npos || Colon == 0)
    throw EConvertError("--listen=" + Listen + " is not HOST:PORT");
  std::string Host = Listen.substr(0, Colon);
  if (Host.size() > 2 && Host.front() == '[' && Host.back() == ']')
    Host = Host.substr(1, Host.size() - 2);
  const std::string Port = Listen.substr(Colon + 1);
  char* End = nullptr;
  const long N = std::strtol(Port.c_str(), &End, 10);
  // Port 0 is allowed, which is why Count isn't used. It also makes the test for an empty text
  // necessary: strtol turns "" into 0, which would pass as a port.
  if (Port.empty() || *End != '\0' || N < 0 || N > 65535)
    throw EConvertError("--listen=" + Listen + ": \"" + Port + "\" is not a port");
  C.Host = Host;
  C.Port = static_cast<int>(N);
}

int Serve(const TArgs& A, std::ostream& Out, std::ostream& Err) {
  // SplitListen and KnownData can raise EConvertError and run before the store is opened, so a
  // mistyped --listen or --data-sha256 ends the command first.
  TServiceConfig C;
  SplitListen(A.Listen, C);
  C.TlsCert = A.TlsCert;
  C.TlsKey = A.TlsKey;
  C.InsecureHttp = A.InsecureHttp;
  C.KnownData = KnownData(A.DataSha);
  C.Limits = A.Limits;
  C.Judging = A.Judging;
  C.Threads = A.Threads;
  C.AccessLog = A.AccessLog;
  // The end signals go to one thread that stops the service, not to whichever thread is hit.
  TEndSignalWatch Ends;
  TStore Store(A.Url, A.Database);
  TService Service(Store, C);
  const std::string Url = Service.Bind();
  if (C.KnownData.empty()) Err << "trelvik-server: no data files known: timings on any data rank\n";
  // Printed only after Bind, whose URL it shows. std::endl flushes, so a program waiting on a pipe
  // for this line gets it at once.
  Out << "listening on " << Url << std::endl;
  // Signals that came since Ends was made are blocked and stay pending, so the watcher takes them
  // as soon as it starts.
  Ends.Start([&Service] { Service.Stop(); });
  Service.Run();
  // The watcher's callback refers to Service, so it has to be finished before Service goes out of
  // scope.
  Ends.Finish();
  return 0;
}

int Token(const TArgs& A, std::ostream& Out) {
  const std::string Sub = A.Words.size() > 1 ? A.Words[1] : "";
  TStore Store(A.Url, A.Database);
  // Each action asks for an exact number of words; a missing or surplus one falls through to the
  // usage error at the end.
  if (Sub == "add" && A.Words.size() == 3) {
    Out << Store.AddToken(A.Words[2], A.Trusted) << "\n";
    return 0;
  }
  if (Sub == "list" && A.Words.size() == 2) {
    for (const TTokenInfo& T : Store.ListTokens())
      Out << T.Name << "\t" << (T.Trusted ? "trusted" : "untrusted") << "\tcreated " << T.Created
          << (T.Revoked.empty() ? "" : "\trevoked " + T.Revoked) << "\n";
    return 0;
  }
  // This has to come before the plain revoke, whose condition is also true when --purge is given.
  if (Sub == "revoke" && A.Words.size() == 3 && A.Purge) {
    const TPurged P = Store.PurgeToken(A.Words[2]);
    if (!P.Found) throw Exception("no token named " + A.Words[2]);
    Out << "revoked " << A.Words[2] << " and removed its " << P.Records << " records\n";
    return 0;
  }
  if (Sub == "revoke" && A.Words.size() == 3) {
    if (!Store.RevokeToken(A.Words[2])) throw Exception("no valid token named " + A.Words[2]);
    Out << "revoked " << A.Words[2] << "\n";
    return 0;
  }
  throw EConvertError("token add NAME [--trusted] | token list | token revoke NAME [--purge]");
}

int Judge(const TArgs& A, std::ostream& Out) {
  const std::string Sub = A.Words.size() > 1 ? A.Words[1] : "";
  TStore Store(A.Url, A.Database);
  if (Sub == "add" && A.Words.size() == 3) {
    // The key is an option, not a word, so the count of words doesn't show that it is missing.
    if (A.PublicKey.empty()) throw EConvertError("judge add NAME needs --public-key=KEY");
    AddJudge(Store, A.Words[2], A.PublicKey);
    Out << "judge " << A.Words[2] << " added\n";
    return 0;
  }
  if (Sub == "list" && A.Words.size() == 2) {
    for (const TJudgeInfo& J : ListJudges(Store))
      Out << J.Name << "\t" << J.PublicKey << "\tcreated " << J.Created
          << (J.Revoked.empty() ? "" : "\trevoked " + J.Revoked) << "\n";
    return 0;
  }
  if (Sub == "revoke" && A.Words.size() == 3) {
    if (!RevokeJudge(Store, A.Words[2])) throw Exception("no valid judge named " + A.Words[2]);
    Out << "revoked " << A.Words[2] << "\n";
    return 0;
  }
  throw EConvertError("judge add NAME --public-key=KEY | judge list | judge revoke NAME");
}

}  // namespace

int RunServerTool(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  // No arguments is a mistake, so the help goes to Err with exit code 2; asked for, it goes to Out
  // with 0.
  if (Args.empty() || Args[0] == "--help" || Args[0] == "-h") {
    (Args.empty() ? Err : Out) << Help;
    return Args.empty() ? 2 : 0;
  }
  // "trelvik-server serve --help": the one text describes every command.
  if (std::find(Args.begin(), Args.end(), "--help") != Args.end()) {
    Out << Help;
    return 0;
  }
  // Handled before Parse, which would insist on --database.
  if (Args[0] == "--version") {
    Out << VersionLine("trelvik-server") << "\n";
    return 0;
  }
  TArgs A;
  try {
    A = Parse(Args);
    if (A.Words.empty() || (A.Words[0] != "serve" && A.Words[0] != "token" &&
                            A.Words[0] != "export" && A.Words[0] != "judge"))
      throw EConvertError("unknown command " + Args[0]);
    if (A.Words[0] == "serve") {
      if (A.Words.size() != 1) throw EConvertError("unexpected argument " + A.Words[1]);
      return Serve(A, Out, Err);
    }
    if (A.Words[0] == "token") return Token(A, Out);
    if (A.Words[0] == "judge") return Judge(A, Out);
    if (A.Words.size() != 1) throw EConvertError("unexpected argument " + A.Words[1]);
    TStore Store(A.Url, A.Database);
    // Each line is written as Store hands it over, without collecting the export in memory here.
    Store.Export([&](const std::string& Line) { Out << Line << "\n"; });
    return 0;
  } catch (const EConvertError& E) {
    Err << "trelvik-server: " << E.Message() << "\n" << Help;
    return 2;
  } catch (const std::exception& E) {
    Err << "trelvik-server: " << E.what() << "\n";
    return 1;
  }
}

}  // namespace trelvik
