#pragma once
// The service's access log: one JSON object per request (JSON Lines) with its time, the
// client's address, the token's name (never the token), the route, the status and the records
// it stored. Lines are appended whole, so several servers may share one file.

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

namespace trelvik {

struct TAccessEntry {
  std::string Time;     // ISO 8601, UTC
  std::string Address;  // the client's
  std::string Token;    // the token's name; empty when the request named no valid one
  std::string Method, Path;
  int Status = 0;
  int64_t Records = 0;  // records the request stored
};

// The entry as one line (no line break). Whatever in the path looks like a token is replaced,
// and a long path is cut, so the log never holds a secret a client sent by mistake.
std::string AccessLogLine(const TAccessEntry& Entry);

class TAccessLog {
 public:
  // Opens File for appending; raises EFCreateError when it cannot.
  explicit TAccessLog(const std::string& File);
  void Write(const TAccessEntry& Entry);

 private:
  std::mutex FMutex;
  std::ofstream FOut;
};

}  // namespace trelvik
