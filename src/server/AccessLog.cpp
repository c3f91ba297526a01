/*
 * Turns one request's entry into a line of JSON and appends it to a file. The line is complete
 * before the mutex is taken, so threads sharing a log wait for each other only during the write.
 * The path is cut first and its tokens are replaced afterwards.
 */
#include "server/AccessLog.h"

#include <nlohmann/json.hpp>

#include "base/Exceptions.h"

namespace trelvik {
namespace {

constexpr size_t MaxPathBytes = 512;

bool IsHex(char C) {
  return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
}

// "trv_" and the hexadecimal digits after it become "trv_[redacted]".
std::string WithoutTokens(std::string Text) {
  // The search goes on behind the marker, and the inserted text holds no new one. "/a/trv_12ab/b"
  // becomes "/a/trv_[redacted]/b".
  for (size_t At = Text.find("trv_"); At != std::string::npos; At = Text.find("trv_", At + 4)) {
    size_t End = At + 4;
    while (End < Text.size() && IsHex(Text[End])) ++End;
    Text.replace(At + 4, End - At - 4, "[redacted]");
  }
  return Text;
}

}  // namespace

std::string AccessLogLine(const TAccessEntry& E) {
  std::string Path = E.Path.size() > MaxPathBytes ? E.Path.substr(0, MaxPathBytes) + "..." : E.Path;
  const nlohmann::ordered_json J = {{"time", E.Time},
                                    {"address", E.Address},
                                    {"token", E.Token.empty() ? nlohmann::ordered_json(nullptr)
                                                              : nlohmann::ordered_json(E.Token)},
                                    {"route", E.Method + " " + WithoutTokens(Path)},
                                    {"status", E.Status},
                                    {"records", E.Records}};
  // Bad UTF-8, such as a character split by the cut at 512 bytes, is replaced instead of raising
  // an exception; line breaks inside strings come out escaped.
  return J.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

TAccessLog::TAccessLog(const std::string& File) : FOut(File, std::ios::app | std::ios::binary) {
  if (!FOut) throw EFCreateError("Cannot create file \"" + File + "\".");
}

void TAccessLog::Write(const TAccessEntry& Entry) {
  const std::string Line = AccessLogLine(Entry) + "\n";
  const std::lock_guard<std::mutex> Lock(FMutex);
  FOut << Line << std::flush;
}

}  // namespace trelvik
