#pragma once
// The HTTP service: uploads under bearer tokens with their limits, the pages and the JSON API.
// It keeps nothing of its own but its settings and short-lived counters (rate and connections
// per address), so several servers may serve one PostgreSQL database.

#include <cstddef>
#include <memory>
#include <set>
#include <string>

#include "server/JudgeRoutes.h"

namespace trelvik {

class TStore;

struct TServiceLimits {
  size_t BodyBytes = 8u << 20;  // one request's body, chunked bodies included
  size_t RecordsPerRequest = 1000;
  int RequestsPerMinute = 120;    // uploads per token
  int HeaderSeconds = 10;         // from accept to the end of the headers (and TLS handshake)
  int RequestSeconds = 30;        // from accept to the end of the body; each read or write
  int ConnectionsPerAddress = 8;  // connections of one client address open at once, from accept
};

struct TServiceConfig {
  std::string Host = "127.0.0.1";
  int Port = 8080;  // 0: any free port
  std::string TlsCert, TlsKey;
  bool InsecureHttp = false;        // plain HTTP on an address other than loopback
  std::set<std::string> KnownData;  // data files' SHA-256 whose timings rank; empty: any
  TServiceLimits Limits;
  TJudgingConfig Judging;
  int Threads = 16;       // connections served at once; keep it above ConnectionsPerAddress
  std::string AccessLog;  // the access log's file (JSON Lines); empty: none
};

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(const std::string& Host);

class TService {
 public:
  // Raises EConvertError when the settings are refused (plain HTTP beyond loopback).
  TService(TStore& Store, TServiceConfig Config);
  ~TService();
  // Binds the address and returns the URL it listens on ("http://127.0.0.1:40123"); raises
  // Exception when it cannot bind.
  std::string Bind();
  // Serves until Stop (from another thread or a signal's watcher).
  void Run();
  void Stop();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace trelvik
