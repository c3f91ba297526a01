#pragma once
// One HTTP request through libcurl, for the tools that talk to a trelvik-server: no redirect
// followed (a token or a signature never goes elsewhere), http and https only.

#include <string>
#include <vector>

namespace trelvik {

struct THttpReply {
  long Status = 0;  // 0: no answer; Body then holds curl's reason
  std::string Body;
};

// Method "GET" or "POST"; Headers as "Name: value" lines.
THttpReply HttpRequest(const std::string& Method, const std::string& Url,
                       const std::vector<std::string>& Headers, const std::string& Body = "",
                       long TimeoutSeconds = 120);

// The URL without a trailing slash, then Path ("/api/v1/...").
std::string ServerUrl(const std::string& Server, const std::string& Path);

// Raises EConvertError for a URL upload would refuse, Exception unless it is https:// or
// http:// to a host that resolves to loopback addresses alone: a token or a judge's signed
// request goes over plain HTTP nowhere else.
void CheckServerUrl(const std::string& Server);

}  // namespace trelvik
