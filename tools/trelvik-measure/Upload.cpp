#include "Upload.h"

#include <curl/curl.h>

#include <cstdlib>

#include "base/Exceptions.h"
#include "base/Sha256.h"
#include "server/Service.h"

namespace trelvik {

const char* const UploadHelp =
    "Usage: trelvik-measure upload FILE... --server=URL [--token-file=F] [--share-host-name]\n"
    "                              [--share-paths]\n"
    "Reads the results files with the strict reader and sends their records to a\n"
    "trelvik-server (POST URL/api/v1/runs), then prints the server's answer for every line.\n"
    "The token is taken from TRELVIK_TOKEN or from F, a file only its owner may read; never\n"
    "from the command line. The host name and the plug-in paths are replaced by a stable\n"
    "salted hash (the salt is kept in ~/.config/trelvik/upload-salt) unless --share-host-name\n"
    "and --share-paths say otherwise. A token goes over plain http:// only to a loopback\n"
    "address. Exit 0 when the server accepted every record (or had it already), 1 otherwise.\n";

namespace {

// Records per request, below the server's default limit of 1,000.
constexpr size_t RecordsPerUpload = 500;

struct TUploadArgs {
  std::vector<std::string> Files;
  std::string Server, TokenFile;
  bool ShareHostName = false, SharePaths = false, Help = false;
};

TUploadArgs ParseUpload(const std::vector<std::string>& Args) {
  TUploadArgs A;
  for (size_t I = 1; I < Args.size(); ++I) {
    const std::string& Arg = Args[I];
    if (Arg == "--help" || Arg == "-h")
      A.Help = true;
    else if (Arg.rfind("--server=", 0) == 0)
      A.Server = Arg.substr(9);
    else if (Arg.rfind("--token-file=", 0) == 0)
      A.TokenFile = Arg.substr(13);
    else if (Arg == "--share-host-name")
      A.ShareHostName = true;
    else if (Arg == "--share-paths")
      A.SharePaths = true;
    else if (Arg.rfind("--token", 0) == 0)
      throw EConvertError(
          "a token is never given on the command line: use TRELVIK_TOKEN or --token-file");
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

// The host of an http:// or https:// URL; raises EConvertError for anything else.
std::string HostOf(const std::string& Url, bool& Tls) {
  Tls = Url.rfind("https://", 0) == 0;
  if (!Tls && Url.rfind("http://", 0) != 0)
    throw EConvertError("--server=" + Url + " is not an http:// or https:// URL");
  std::string Rest = Url.substr(Tls ? 8 : 7);
  Rest = Rest.substr(0, Rest.find('/'));
  if (!Rest.empty() && Rest[0] == '[') return Rest.substr(1, Rest.find(']') - 1);
  return Rest.substr(0, Rest.rfind(':') == std::string::npos ? Rest.size() : Rest.rfind(':'));
}

size_t Collect(char* Data, size_t Size, size_t Count, void* Into) {
  static_cast<std::string*>(Into)->append(Data, Size * Count);
  return Size * Count;
}

// One POST; the status, or 0 with Answer holding curl's reason.
long Send(const std::string& Url, const std::string& Token, const std::string& Body,
          std::string& Answer) {
  CURL* Curl = curl_easy_init();
  if (!Curl) throw Exception("libcurl cannot start");
  curl_slist* Headers = nullptr;
  const std::string Authorization = "Authorization: Bearer " + Token;
  Headers = curl_slist_append(Headers, Authorization.c_str());
  Headers = curl_slist_append(Headers, "Content-Type: application/x-ndjson");
  Headers = curl_slist_append(Headers, "Expect:");
  curl_easy_setopt(Curl, CURLOPT_URL, Url.c_str());
  curl_easy_setopt(Curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(Curl, CURLOPT_FOLLOWLOCATION, 0L);  // a token never follows a redirect
  curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, Headers);
  curl_easy_setopt(Curl, CURLOPT_POSTFIELDS, Body.data());
  curl_easy_setopt(Curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Body.size()));
  curl_easy_setopt(Curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(Curl, CURLOPT_WRITEDATA, &Answer);
  curl_easy_setopt(Curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(Curl, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
  long Status = 0;
  const CURLcode Code = curl_easy_perform(Curl);
  if (Code == CURLE_OK)
    curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &Status);
  else
    Answer = curl_easy_strerror(Code);
  curl_slist_free_all(Headers);
  curl_easy_cleanup(Curl);
  return Status;
}

std::string Hashed(const char* Prefix, const std::string& Salt, const std::string& Text) {
  return Prefix + Sha256Hex(Salt + "\n" + Text).substr(0, 16);
}

}  // namespace

void Anonymise(TRunResult& Run, const std::string& Salt, bool ShareHostName, bool SharePaths) {
  if (!ShareHostName) Run.Machine.HostName = Hashed("host-", Salt, Run.Machine.HostName);
  if (SharePaths) return;
  for (TPluginFileInfo& P : Run.PluginFiles) P.Path = Hashed("path-", Salt, P.Path);
  for (TKernelResult& K : Run.Kernels)
    if (!K.PluginFile.empty()) K.PluginFile = Hashed("path-", Salt, K.PluginFile);
}

int RunUpload(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  TUploadArgs A;
  try {
    A = ParseUpload(Args);
  } catch (const EConvertError& E) {
    Err << "trelvik-measure: " << E.Message() << "\n" << UploadHelp;
    return 2;
  }
  if (A.Help) {
    Out << UploadHelp;
    return 0;
  }
  try {
    bool Tls = false;
    const std::string Host = HostOf(A.Server, Tls);
    if (!Tls && !IsLoopbackHost(Host))
      throw Exception("--server=" + A.Server +
                      ": a token goes over plain http:// only to a loopback address; use https://");
    std::string Token;
    if (!A.TokenFile.empty())
      Token = ReadPrivateTokenFile(A.TokenFile);
    else if (const char* Env = std::getenv("TRELVIK_TOKEN"); Env && *Env)
      Token = Env;
    else
      throw Exception("no token: set TRELVIK_TOKEN or give --token-file=F");
    const std::string Salt = A.ShareHostName && A.SharePaths ? "" : UploadSalt();
    std::vector<std::string> Lines;
    for (const std::string& F : A.Files)
      for (TRunResult& Run : ReadResults(F)) {
        Anonymise(Run, Salt, A.ShareHostName, A.SharePaths);
        Lines.push_back(ToJson(Run));
      }
    const std::string Url =
        (A.Server.back() == '/' ? A.Server.substr(0, A.Server.size() - 1) : A.Server) +
        "/api/v1/runs";
    bool AllStored = true;
    for (size_t First = 0; First < Lines.size(); First += RecordsPerUpload) {
      std::string Body;
      for (size_t I = First; I < Lines.size() && I < First + RecordsPerUpload; ++I)
        Body += Lines[I] + "\n";
      std::string Answer;
      const long Status = Send(Url, Token, Body, Answer);
      if (Status == 0) throw Exception("upload to " + Url + " failed: " + Answer);
      Out << Answer << (Answer.empty() || Answer.back() != '\n' ? "\n" : "");
      if (Status != 200) {
        Err << "trelvik-measure: the server answered " << Status << "\n";
        AllStored = false;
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
