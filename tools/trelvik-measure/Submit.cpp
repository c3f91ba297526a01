/*
 * Sends a plug-in file to a judging server and shows the state of submissions. RunSubmit and
 * RunStatus each hand their work to Guard as a lambda; Guard parses the arguments, answers a help
 * request, checks the server's URL and only then runs the work. Failures travel as exceptions,
 * which Guard turns into a message and an exit code: 2 for wrong usage, 1 for other errors. Both
 * commands print through PrintSubmission.
 */
#include "Submit.h"

#include <nlohmann/json.hpp>

#include "HttpClient.h"
#include "Upload.h"
#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "server/JudgeRoutes.h"

namespace trelvik {

// Printed on request to Out with exit code 0, and to Err after a usage error.
const char* const SubmitHelp =
    "Usage: trelvik-measure submit PLUGIN.so --server=URL [--token-file=F]\n"
    "Sends a plug-in file to a trelvik-server for its judges, who run it on their own\n"
    "machines on the published data and on data no contestant sees. Prints the submission's\n"
    "number and state (queued, or refused with the reason). The token is taken as for\n"
    "upload: TRELVIK_TOKEN or F, never the command line. Exit 0 when it was queued.\n";

const char* const StatusHelp =
    "Usage: trelvik-measure status [ID] --server=URL [--token-file=F]\n"
    "Shows the state of your submissions (or of submission ID): queued, judging, judged with\n"
    "each kernel's verdict and reason, or refused with the reason.\n";

namespace {

using json = nlohmann::json;

// Words holds the arguments that aren't options, in order; each command checks their number
// itself.
struct TSubmitArgs : TServerClientArgs {
  std::vector<std::string> Words;
};

TSubmitArgs ParseSubmit(const std::vector<std::string>& Args) {
  TSubmitArgs A;
  // Args[0] is the command's own name, used below in the error message, so options start at 1.
  for (size_t I = 1; I < Args.size(); ++I) {
    const std::string& Arg = Args[I];
    if (ReadServerClientOption(Arg, A)) continue;
    if (Arg.rfind("--", 0) == 0)
      throw EConvertError("unknown option " + Arg);
    else
      A.Words.push_back(Arg);
  }
  // Help is let through without a server, so that asking for it alone works.
  if (!A.Help && A.Server.empty()) throw EConvertError(Args[0] + " needs --server=URL");
  return A;
}

std::string TokenOf(const TSubmitArgs& A) {
  return UploadToken(A.TokenFile);
}

// The server's error text, or the whole answer when it is not one.
std::string ErrorOf(const THttpReply& R) {
  // With exceptions turned off, a body that isn't JSON yields a discarded value, which is no
  // object, and the raw body is returned.
  const json J = json::parse(R.Body, nullptr, false);
  if (J.is_object() && J.contains("error") && J["error"].is_string())
    return J["error"].get<std::string>();
  return R.Body;
}

// A missing key or a value of another type gives an empty string. The contains test must come
// first, because operator[] on a const object requires the key to exist.
std::string Str(const json& J, const char* Key) {
  return J.contains(Key) && J[Key].is_string() ? J[Key].get<std::string>() : "";
}

void PrintSubmission(const json& S, std::ostream& Out) {
  // The id is dumped as JSON, so a number prints plainly. Only the first 16 characters of the hash
  // are shown; substr accepts a shorter or empty one.
  Out << "submission " << (S.contains("id") ? S["id"].dump() : "?") << "  " << Str(S, "file_name")
      << "  " << Str(S, "sha256").substr(0, 16) << "  " << Str(S, "state");
  if (!Str(S, "judge").empty()) Out << " (judge " << Str(S, "judge") << ")";
  if (!Str(S, "reason").empty()) Out << ": " << Str(S, "reason");
  Out << "\n";
  if (S.contains("verdicts") && S["verdicts"].is_array())
    for (const json& V : S["verdicts"]) {
      // A verdict counts as passed only when the field is present and true.
      const bool Passed = V.contains("passed") && V["passed"] == true;
      Out << "  " << Str(V, "name") << "  " << (Passed ? "Passed" : "Failed");
      if (!Passed) Out << ": " << Str(V, "reason");
      Out << "\n";
    }
}

template <class F>
int Guard(const std::vector<std::string>& Args, const char* Help, std::ostream& Out,
          std::ostream& Err, F&& Work) {
  TSubmitArgs A;
  try {
    A = ParseSubmit(Args);
  } catch (const EConvertError& E) {
    Err << "trelvik-measure: " << E.Message() << "\n" << Help;
    return 2;
  }
  if (A.Help) {
    Out << Help;
    return 0;
  }
  try {
    // Checked ahead of Work, which is where the token is read and sent.
    CheckServerUrl(A.Server);
    // Work may throw EConvertError for wrong arguments and so gets the usage text and exit code 2,
    // like a parsing error.
    return Work(A);
  } catch (const EConvertError& E) {
    Err << "trelvik-measure: " << E.Message() << "\n" << Help;
    return 2;
  } catch (const std::exception& E) {
    Err << "trelvik-measure: " << E.what() << "\n";
    return 1;
  }
}

}  // namespace

int RunSubmit(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  return Guard(Args, SubmitHelp, Out, Err, [&](const TSubmitArgs& A) {
    if (A.Words.size() != 1) throw EConvertError("submit takes one plug-in file");
    const std::string& File = A.Words[0];
    const std::string Bytes = ReadWholeFile(File);
    // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole name is kept;
    // "out/a.so" becomes "a.so".
    const std::string Name = File.substr(File.find_last_of('/') + 1);
    const THttpReply R = HttpRequest(
        "POST", ServerUrl(A.Server, "/api/v1/submissions"),
        {"Authorization: Bearer " + TokenOf(A), "Content-Type: application/octet-stream",
         std::string(FILENAMEHEADER) + ": " + Name},
        Bytes);
    // Status 0 is handled as a request that got no answer, with the error text in Body.
    if (R.Status == 0) throw Exception("submit to " + A.Server + " failed: " + R.Body);
    // Both 201 and 422 go on to print a submission, since a refused one has a state and reason to
    // show; only 201 exits with 0.
    if (R.Status != 201 && R.Status != 422)
      throw Exception("the server answered " + std::to_string(R.Status) + ": " + ErrorOf(R));
    PrintSubmission(json::parse(R.Body), Out);
    return R.Status == 201 ? 0 : 1;
  });
}

int RunStatus(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  return Guard(Args, StatusHelp, Out, Err, [&](const TSubmitArgs& A) {
    if (A.Words.size() > 1) throw EConvertError("status takes at most one submission number");
    std::string Path = "/api/v1/submissions";
    if (!A.Words.empty()) {
      // Digits only, so the number can go into the query without escaping; "12a" and an empty word
      // are refused.
      if (A.Words[0].empty() || A.Words[0].find_first_not_of("0123456789") != std::string::npos)
        throw EConvertError("\"" + A.Words[0] + "\" is not a submission number");
      Path += "?id=" + A.Words[0];
    }
    const THttpReply R =
        HttpRequest("GET", ServerUrl(A.Server, Path), {"Authorization: Bearer " + TokenOf(A)});
    if (R.Status == 0) throw Exception("status from " + A.Server + " failed: " + R.Body);
    if (R.Status != 200)
      throw Exception("the server answered " + std::to_string(R.Status) + ": " + ErrorOf(R));
    const json J = json::parse(R.Body);
    // An empty list is a normal answer and still exits with 0.
    if (J["submissions"].empty()) Out << "no submissions\n";
    for (const json& S : J["submissions"]) PrintSubmission(S, Out);
    return 0;
  });
}

}  // namespace trelvik
