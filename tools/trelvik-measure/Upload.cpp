/*
 * Sends run records from results files to a server over HTTP and reports what the server says
 * about each one. RunUpload parses the arguments and the URL, checks where a plain-http host
 * resolves to, fetches token and salt, then reads and anonymises every file into one list before
 * sending it in batches. The list keeps each record's file and line, so an answer that counts
 * lines within a request can be printed against the user's own files. Usage mistakes travel as
 * EConvertError and end in exit code 2; later failures end in 1.
 */
#include "Upload.h"

#include <curl/curl.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "base/Exceptions.h"
#include "base/Sha256.h"

namespace trelvik {

const char* const UploadHelp =
    "Usage: trelvik-measure upload FILE... --server=URL [--token-file=F] [--share-host-name]\n"
    "                              [--share-paths]\n"
    "Reads the results files with the strict reader and sends their records to a\n"
    "trelvik-server (POST URL/api/v1/runs), then prints the server's answer for every\n"
    "record as FILE:LINE: accepted, duplicate or refused with the reason.\n"
    "The token is taken from TRELVIK_TOKEN or from F, a file only its owner may read; never\n"
    "from the command line. The host name and the plug-in paths are replaced by a stable\n"
    "salted hash (the salt is kept in ~/.config/trelvik/upload-salt) unless --share-host-name\n"
    "and --share-paths say otherwise. A token goes over plain http:// only to a host whose\n"
    "every address is a loopback one; a URL with user info (user@) is refused.\n"
    "Exit 0 when the server accepted every record (or had it already), 1 otherwise.\n";

namespace {

// Records per request, below the server's default limit of 1,000.
constexpr size_t RecordsPerUpload = 500;

struct TUploadArgs : TServerClientArgs {
  std::vector<std::string> Files;
  bool ShareHostName = false, SharePaths = false;
};

// Args[0] is the command word, so reading starts at 1. The shared server options get the first
// look at every argument; what they decline is tried as an upload flag, then refused if it starts
// with "--", and otherwise taken as a file name.
TUploadArgs ParseUpload(const std::vector<std::string>& Args) {
  TUploadArgs A;
  for (size_t I = 1; I < Args.size(); ++I) {
    const std::string& Arg = Args[I];
    if (ReadServerClientOption(Arg, A)) continue;
    if (Arg == "--share-host-name")
      A.ShareHostName = true;
    else if (Arg == "--share-paths")
      A.SharePaths = true;
    else if (Arg.rfind("--", 0) == 0)
      throw EConvertError("unknown option " + Arg);
    else
      A.Files.push_back(Arg);
  }
  if (A.Help) return A;
  if (A.Files.empty()) throw EConvertError("upload needs at least one results file");
  if (A.Server.empty()) throw EConvertError("upload needs --server=URL");
  return A;
}

size_t Collect(char* Data, size_t Size, size_t Count, void* Into) {
  static_cast<std::string*>(Into)->append(Data, Size * Count);
  return Size * Count;
}

// One POST; the status, or 0 with Answer holding curl's reason.
// Pinned: "host:port:address", so the connection goes to the address that was checked, not to
// whatever a second lookup of the name gives; empty for none.
long Send(const std::string& Url, const std::string& Pinned, const std::string& Token,
          const std::string& Body, std::string& Answer) {
  CURL* Curl = curl_easy_init();
  if (!Curl) throw Exception("libcurl cannot start");
  curl_slist* Headers = nullptr;
  const std::string Authorization = "Authorization: Bearer " + Token;
  Headers = curl_slist_append(Headers, Authorization.c_str());
  Headers = curl_slist_append(Headers, "Content-Type: application/x-ndjson");
  // An empty "Expect:" removes the header libcurl may add to larger posts, which would have it
  // wait for a "100 Continue" before sending the body.
  Headers = curl_slist_append(Headers, "Expect:");
  curl_easy_setopt(Curl, CURLOPT_URL, Url.c_str());
  curl_slist* Resolve = Pinned.empty() ? nullptr : curl_slist_append(nullptr, Pinned.c_str());
  // libcurl doesn't copy this list or the header list; both must live until the transfer is over,
  // hence the frees after curl_easy_cleanup.
  if (Resolve) curl_easy_setopt(Curl, CURLOPT_RESOLVE, Resolve);
  curl_easy_setopt(Curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(Curl, CURLOPT_FOLLOWLOCATION, 0L);  // a token never follows a redirect
  curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, Headers);
  // CURLOPT_POSTFIELDS keeps only the pointer, so Body has to outlive curl_easy_perform. The size
  // is set explicitly, so the length doesn't depend on a terminating zero.
  curl_easy_setopt(Curl, CURLOPT_POSTFIELDS, Body.data());
  curl_easy_setopt(Curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Body.size()));
  curl_easy_setopt(Curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(Curl, CURLOPT_WRITEDATA, &Answer);
  curl_easy_setopt(Curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(Curl, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
  long Status = 0;
  const CURLcode Code = curl_easy_perform(Curl);
  // An HTTP error status is still a completed transfer, so 4xx and 5xx are returned as they are.
  // On a transport failure the reason replaces whatever part of the body had arrived.
  if (Code == CURLE_OK)
    curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &Status);
  else
    Answer = curl_easy_strerror(Code);
  curl_easy_cleanup(Curl);
  curl_slist_free_all(Headers);
  curl_slist_free_all(Resolve);
  return Status;
}

// One URL part, or empty where the URL has none.
std::string UrlPart(CURLU* U, CURLUPart Part, unsigned Flags = 0) {
  char* Text = nullptr;
  if (curl_url_get(U, Part, &Text, Flags) != CURLUE_OK || !Text) return "";
  std::string Out = Text;
  curl_free(Text);
  return Out;
}

// A record uploaded, by the file and line it came from.
struct TUploadedLine {
  std::string File;
  int Line = 0;
  std::string Json;
};

// The server's answer to one request, each line named by its file and line.
void PrintAnswer(const std::string& Answer, const std::vector<TUploadedLine>& Sent, size_t First,
                 std::ostream& Out) {
  // Parsing with exceptions off turns bad JSON into a discarded value, which fails is_object. Such
  // an answer is printed as it came, with a newline added if it lacks one.
  const nlohmann::json J = nlohmann::json::parse(Answer, nullptr, false);
  if (!J.is_object() || !J.contains("lines") || !J["lines"].is_array()) {
    Out << Answer << (Answer.empty() || Answer.back() != '\n' ? "\n" : "");
    return;
  }
  for (const nlohmann::json& L : J["lines"]) {
    const int64_t Line = L.value("line", int64_t{0});
    const size_t At = First + static_cast<size_t>(Line > 0 ? Line - 1 : 0);
    std::string Where = "line " + std::to_string(Line) + " of the request";
    if (Line > 0 && At < Sent.size() && At < First + RecordsPerUpload)
      Where = Sent[At].File + ":" + std::to_string(Sent[At].Line);
    Out << Where << ": " << L.value("status", std::string("?"));
    if (L.contains("reason") && L["reason"].is_string())
      Out << ": " << L["reason"].get<std::string>();
    Out << "\n";
  }
}

std::string Hashed(const char* Prefix, const std::string& Salt, const std::string& Text) {
  return Prefix + Sha256Hex(Salt + "\n" + Text).substr(0, 16);
}

}  // namespace

TServerUrl ParseServerUrl(const std::string& Url) {
  const std::string Option = "--server=" + Url;
  CURLU* U = curl_url();
  if (!U) throw Exception("libcurl cannot start");
  struct TFree {
    CURLU* U;
    ~TFree() { curl_url_cleanup(U); }
  } Free{U};
  if (curl_url_set(U, CURLUPART_URL, Url.c_str(), 0) != CURLUE_OK)
    throw EConvertError(Option + " is not an http:// or https:// URL");
  const std::string Scheme = UrlPart(U, CURLUPART_SCHEME);
  if (Scheme != "http" && Scheme != "https")
    throw EConvertError(Option + " is not an http:// or https:// URL");
  if (!UrlPart(U, CURLUPART_USER).empty() || !UrlPart(U, CURLUPART_PASSWORD).empty() ||
      !UrlPart(U, CURLUPART_OPTIONS).empty())
    throw EConvertError(Option +
                        " holds user info (\"...@\"): give the server's address alone, the token "
                        "in TRELVIK_TOKEN or --token-file");
  // Base is put together from scheme, host, port and path alone, so a query or fragment would be
  // dropped silently if it weren't refused.
  if (!UrlPart(U, CURLUPART_QUERY).empty() || !UrlPart(U, CURLUPART_FRAGMENT).empty())
    throw EConvertError(Option + " holds a query or fragment: give the server's address alone");
  TServerUrl S;
  S.Tls = Scheme == "https";
  S.Host = UrlPart(U, CURLUPART_HOST);
  // libcurl returns an IPv6 host in brackets. Host goes to the resolver, which wants "::1" rather
  // than "[::1]"; Base below keeps the brackets, as a URL needs them.
  if (S.Host.size() > 2 && S.Host.front() == '[' && S.Host.back() == ']')
    S.Host = S.Host.substr(1, S.Host.size() - 2);
  if (S.Host.empty()) throw EConvertError(Option + " names no host");
  S.Port = std::stol(UrlPart(U, CURLUPART_PORT, CURLU_DEFAULT_PORT));
  std::string Path = UrlPart(U, CURLUPART_PATH);
  while (!Path.empty() && Path.back() == '/') Path.pop_back();
  S.Base = Scheme + "://" + UrlPart(U, CURLUPART_HOST) + ":" + std::to_string(S.Port) + Path;
  return S;
}

bool IsLoopbackAddress(const std::string& Address) {
  return Address.rfind("127.", 0) == 0 || Address == "::1" || Address.rfind("::ffff:127.", 0) == 0;
}

void Anonymise(TRunResult& Run, const std::string& Salt, bool ShareHostName, bool SharePaths) {
  if (!ShareHostName) Run.Machine.HostName = Hashed("host-", Salt, Run.Machine.HostName);
  if (SharePaths) return;
  // Equal paths get equal hashes, so a kernel's PluginFile still matches its entry in PluginFiles
  // if the two texts were the same.
  for (TPluginFileInfo& P : Run.PluginFiles) P.Path = Hashed("path-", Salt, P.Path);
  for (TKernelResult& K : Run.Kernels) {
    // An empty name stays empty instead of turning into a hash that looks like a file.
    if (!K.PluginFile.empty()) K.PluginFile = Hashed("path-", Salt, K.PluginFile);
    // The command that shows a failure names the plug-in, the program's folder and the
    // folder the run was in: it is for the machine it ran on.
    if (K.Failure) K.Failure->Command.reset();
  }
}

// The order of the tests matters: "--token-file=F" has to be taken before the wider "--token"
// prefix, which refuses the rest, "--token=X" and "--token-file" without "=" among them. False
// leaves Arg to the caller's own options.
bool ReadServerClientOption(const std::string& Arg, TServerClientArgs& A) {
  if (Arg == "--help" || Arg == "-h")
    A.Help = true;
  else if (Arg.rfind("--server=", 0) == 0)
    A.Server = Arg.substr(9);
  else if (Arg.rfind("--token-file=", 0) == 0)
    A.TokenFile = Arg.substr(13);
  else if (Arg.rfind("--token", 0) == 0)
    throw EConvertError(
        "a token is never given on the command line: use TRELVIK_TOKEN or --token-file");
  else
    return false;
  return true;
}

std::string UploadToken(const std::string& TokenFile) {
  if (!TokenFile.empty()) return ReadPrivateTokenFile(TokenFile);
  if (const char* Env = std::getenv("TRELVIK_TOKEN"); Env && *Env) return Env;
  throw Exception("no token: set TRELVIK_TOKEN or give --token-file=F");
}

int RunUpload(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  TUploadArgs A;
  TServerUrl Server;
  try {
    A = ParseUpload(Args);
    if (!A.Help) Server = ParseServerUrl(A.Server);
  } catch (const EConvertError& E) {
    Err << "trelvik-measure: " << E.Message() << "\n" << UploadHelp;
    return 2;
  }
  if (A.Help) {
    Out << UploadHelp;
    return 0;
  }
  try {
    // Plain HTTP only where every address of the host is this machine's, and the connection
    // then goes to the address checked: "127.attacker.invalid" is a name like any other.
    std::string Pinned;
    if (!Server.Tls) {
      const std::vector<std::string> Addresses = ResolveHost(Server.Host);
      for (const std::string& Address : Addresses)
        if (!IsLoopbackAddress(Address))
          throw Exception("--server=" + A.Server + ": " + Server.Host + " is " + Address +
                          ", not a loopback address: a token goes over plain http:// only to "
                          "a loopback address; use https://");
      if (Addresses[0] != Server.Host) {
        Pinned = Server.Host + ":" + std::to_string(Server.Port) + ":";
        for (size_t I = 0; I < Addresses.size(); ++I)
          Pinned += (I ? "," : "") + (Addresses[I].find(':') != std::string::npos
                                          ? "[" + Addresses[I] + "]"
                                          : Addresses[I]);
      }
    }
    const std::string Token = UploadToken(A.TokenFile);
    // With both shared nothing is hashed, so no salt file is read or created.
    const std::string Salt = A.ShareHostName && A.SharePaths ? "" : UploadSalt();
    std::vector<TUploadedLine> Lines;
    for (const std::string& F : A.Files)
      for (auto& [Line, Run] : ReadNumberedResults(F)) {
        Anonymise(Run, Salt, A.ShareHostName, A.SharePaths);
        Lines.push_back({F, Line, ToJson(Run)});
      }
    const std::string Url = Server.Base + "/api/v1/runs";
    bool AllStored = true;
    // 1,200 records make three requests, starting at 0, 500 and 1,000. Without records there is no
    // request and the result is 0.
    for (size_t First = 0; First < Lines.size(); First += RecordsPerUpload) {
      std::string Body;
      for (size_t I = First; I < Lines.size() && I < First + RecordsPerUpload; ++I)
        Body += Lines[I].Json + "\n";
      std::string Answer;
      const long Status = Send(Url, Pinned, Token, Body, Answer);
      if (Status == 0) throw Exception("upload to " + Url + " failed: " + Answer);
      PrintAnswer(Answer, Lines, First, Out);
      if (Status != 200) {
        Err << "trelvik-measure: the server answered " << Status << "\n";
        AllStored = false;
        // After a 422 the next batch is still tried; with any other status but 200 the remaining
        // batches aren't sent.
        if (Status != 422) break;
      }
    }
    return AllStored ? 0 : 1;
  } catch (const std::exception& E) {
    Err << "trelvik-measure: " << E.what() << "\n";
    return 1;
  }
}

}  // namespace trelvik
