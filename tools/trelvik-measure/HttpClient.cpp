/*
 * Sends one HTTP request through libcurl and decides which servers may be spoken to. HttpRequest
 * uses a fresh handle for each call and does not check the server itself, so a caller runs
 * CheckServerUrl before it sends a token.
 */
#include "HttpClient.h"

#include <curl/curl.h>

#include "Upload.h"
#include "base/Exceptions.h"

namespace trelvik {
namespace {

// libcurl calls this for each piece of the reply, hence the append; returning another count than
// it was given would abort the transfer.
size_t Collect(char* Data, size_t Size, size_t Count, void* Into) {
  static_cast<std::string*>(Into)->append(Data, Size * Count);
  return Size * Count;
}

}  // namespace

THttpReply HttpRequest(const std::string& Method, const std::string& Url,
                       const std::vector<std::string>& Headers, const std::string& Body,
                       long TimeoutSeconds) {
  CURL* Curl = curl_easy_init();
  if (!Curl) throw Exception("libcurl cannot start");
  // An empty Expect header stops libcurl from waiting for a "100 Continue" before it sends a
  // larger body.
  curl_slist* List = curl_slist_append(nullptr, "Expect:");
  for (const std::string& H : Headers) List = curl_slist_append(List, H.c_str());
  THttpReply Reply;
  curl_easy_setopt(Curl, CURLOPT_URL, Url.c_str());
  curl_easy_setopt(Curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(Curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, List);
  if (Method == "POST") {
    curl_easy_setopt(Curl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so Body must live until the transfer ends. The
    // explicit size allows zero bytes in it.
    curl_easy_setopt(Curl, CURLOPT_POSTFIELDS, Body.data());
    curl_easy_setopt(Curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Body.size()));
  }
  curl_easy_setopt(Curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(Curl, CURLOPT_WRITEDATA, &Reply.Body);
  curl_easy_setopt(Curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(Curl, CURLOPT_TIMEOUT, TimeoutSeconds);
  curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
  const CURLcode Code = curl_easy_perform(Curl);
  // On failure Status stays 0 and the reason replaces any part of the body already received.
  if (Code == CURLE_OK)
    curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &Reply.Status);
  else
    Reply.Body = curl_easy_strerror(Code);
  curl_slist_free_all(List);
  curl_easy_cleanup(Curl);
  return Reply;
}

std::string ServerUrl(const std::string& Server, const std::string& Path) {
  return (!Server.empty() && Server.back() == '/' ? Server.substr(0, Server.size() - 1) : Server) +
         Path;
}

void CheckServerUrl(const std::string& Server) {
  // The upload's own reading of the URL: user info refused, loopback decided by every address
  // the host resolves to.
  const TServerUrl U = ParseServerUrl(Server);
  if (U.Tls) return;
  for (const std::string& Address : ResolveHost(U.Host))
    if (!IsLoopbackAddress(Address))
      throw Exception("--server=" + Server +
                      ": plain http:// goes only to a loopback address; use https://");
}

}  // namespace trelvik
