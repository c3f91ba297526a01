#include "server/Service.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "base/Exceptions.h"
#include "results/ResultsFile.h"
#include "results/RunDiff.h"
#include "results/TextEscape.h"
#include "server/AccessLog.h"
#include "server/Api.h"
#include "server/BoardCache.h"
#include "server/Connection.h"
#include "server/JudgeRoutes.h"
#include "server/JudgedRecords.h"
#include "server/ListenSocket.h"
#include "server/Pages.h"
#include "server/Queries.h"
#include "server/Ranking.h"
#include "server/Store.h"
#include "server/VerifiedPages.h"

namespace trelvik {
namespace {

using TClock = std::chrono::steady_clock;

// What a request's handler knows for the access log beyond the request and the answer: the
// token's name and the records stored. httplib logs on the thread that handled the request.
struct TRequestNote {
  std::string Token;
  int64_t Records = 0;
};
thread_local TRequestNote Note;

void Send(httplib::Response& Res, int Status, const std::string& Body, const char* Type) {
  Res.status = Status;
  Res.set_content(Body, Type);
}

void SendJson(httplib::Response& Res, int Status, const std::string& Body) {
  Send(Res, Status, Body, "application/json; charset=utf-8");
}

void SendError(httplib::Response& Res, int Status, const std::string& Message) {
  SendJson(Res, Status, ErrorJson(Message));
}

void SendPage(httplib::Response& Res, int Status, const std::string& Html) {
  Send(Res, Status, Html, "text/html; charset=utf-8");
}

std::string BearerToken(const httplib::Request& Req) {
  const std::string H = Req.get_header_value("Authorization");
  const std::string Prefix = "Bearer ";
  if (H.rfind(Prefix, 0) != 0) return "";
  return H.substr(Prefix.size());
}

std::optional<int64_t> RunId(const std::string& Text) {
  if (Text.empty() || Text.size() > 18 || Text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoll(Text);
}

// Runs each task at once on the thread that enqueues it: httplib's accept loop, whose task is
// our per-connection handler, which counts the connection and hands it to the workers.
class TInlineQueue : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> Task) override { Task(); }
  void shutdown() override {}
};

// httplib's servers with their connections handled by our code from accept on (their
// per-connection handler is overridable): httplib's own handler would count a client only once
// a worker has read its headers, with no deadline for those. The backlog of the listening
// socket, which httplib leaves at 5, is raised: a burst of uploaders would otherwise wait out
// TCP's one-second SYN retry.
template <class TBase>
class TListener : public TBase {
 public:
  using TBase::TBase;
  std::function<void(socket_t)> OnAccept;
  void RaiseBacklog() { RaiseListenBacklog(static_cast<int>(this->svr_sock_)); }
  // One request read from Stream and answered; the connection ends after it.
  void ServeRequest(httplib::Stream& Stream,
                    const std::function<void(httplib::Request&)>& HeadersRead) {
    bool Closed = false;
    this->process_request(Stream, true, Closed, HeadersRead);
  }

 private:
  bool process_and_close_socket(socket_t Sock) override {
    this->OnAccept(Sock);
    return true;
  }
};

// When the connection being served on this thread was accepted: the whole request's deadline
// counts from there.
thread_local TClock::time_point ConnectionAccepted;

std::string TooManyAnswer(const std::string& Address) {
  const std::string Body = ErrorJson("too many connections at once from " + Address);
  return "HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json; charset=utf-8\r\n"
         "Content-Length: " +
         std::to_string(Body.size()) + "\r\nRetry-After: 1\r\nConnection: close\r\n\r\n" + Body;
}

}  // namespace

bool IsLoopbackHost(const std::string& Host) {
  return Host == "localhost" || Host == "::1" || Host.rfind("127.", 0) == 0;
}

struct TService::TImpl {
  TStore& Store;
  TServiceConfig Config;
  std::unique_ptr<httplib::Server> Http;
  std::function<void()> RaiseBacklog;
  std::function<void(httplib::Stream&, const std::function<void(httplib::Request&)>&)> Serve;
  SSL_CTX* Tls = nullptr;
  // The connections being served, and the refused ones being closed; both made by Run.
  std::unique_ptr<httplib::ThreadPool> Workers, Refusals;
  std::atomic<int> RefusalsQueued{0};
  std::unique_ptr<TAccessLog> Log;

  std::mutex Mutex;
  std::map<std::string, std::deque<TClock::time_point>> Uploads;  // per token name
  std::map<std::string, int> Connections;                         // per client address

  TBoardCache Boards;

  TImpl(TStore& S, TServiceConfig C) : Store(S), Config(std::move(C)), Boards(Config.KnownData) {}

  template <class TBase>
  void Adopt(std::unique_ptr<TListener<TBase>> Server) {
    TListener<TBase>* L = Server.get();
    L->OnAccept = [this](socket_t Sock) { Accepted(Sock); };
    Serve = [L](httplib::Stream& S, const std::function<void(httplib::Request&)>& Headers) {
      L->ServeRequest(S, Headers);
    };
    RaiseBacklog = [L] { L->RaiseBacklog(); };
    Http = std::move(Server);
  }

  // On httplib's accept thread, so it never waits: a client that has its share of connections
  // open is refused before any byte of its request is read.
  void Accepted(socket_t Sock) {
    const TClock::time_point At = TClock::now();
    const std::string Address = PeerAddress(static_cast<int>(Sock));
    bool Granted = false;
    {
      const std::lock_guard<std::mutex> Lock(Mutex);
      int& Count = Connections[Address];
      Granted = Count < Config.Limits.ConnectionsPerAddress;
      if (Granted) ++Count;
    }
    if (!Granted) return Refuse(static_cast<int>(Sock), Address);
    Workers->enqueue([this, Sock, Address, At] {
      Connection(static_cast<int>(Sock), At);
      const std::lock_guard<std::mutex> Lock(Mutex);
      if (--Connections[Address] == 0) Connections.erase(Address);
    });
  }

  // A refused connection gets its 429 (plain HTTP only: a TLS client would read it as noise)
  // from a thread of its own; when even those are busy it is closed at once.
  void Refuse(int Fd, const std::string& Address) {
    const std::string Answer = Tls ? std::string() : TooManyAnswer(Address);
    if (++RefusalsQueued > 64) {
      --RefusalsQueued;
      return RefuseConnection(Fd, "", std::chrono::milliseconds(0));
    }
    Refusals->enqueue([this, Fd, Answer] {
      RefuseConnection(Fd, Answer, std::chrono::milliseconds(500));
      --RefusalsQueued;
    });
  }

  void Connection(int Fd, TClock::time_point At) {
    const TConnectionTimes Times{At + std::chrono::seconds(Config.Limits.HeaderSeconds),
                                 std::chrono::seconds(Config.Limits.RequestSeconds)};
    const std::unique_ptr<TConnectionStream> Stream =
        Tls ? OpenTlsConnection(Tls, Fd, Times) : OpenPlainConnection(Fd, Times);
    if (!Stream) return;
    ConnectionAccepted = At;
    Serve(*Stream, [&Stream](httplib::Request& Req) {
      Stream->HeadersRead();
      // Refused by the pre-routing handler; cleared so its answer is not cut into parts.
      if (Req.ranges.size() > 1) Req.ranges.clear();
    });
  }

  bool WithinRate(const std::string& Token) {
    const std::lock_guard<std::mutex> Lock(Mutex);
    std::deque<TClock::time_point>& Times = Uploads[Token];
    const TClock::time_point Now = TClock::now();
    while (!Times.empty() && Now - Times.front() >= std::chrono::minutes(1)) Times.pop_front();
    if (Times.size() >= static_cast<size_t>(Config.Limits.RequestsPerMinute)) return false;
    Times.push_back(Now);
    return true;
  }

  void Upload(const httplib::Request& Req, httplib::Response& Res,
              const httplib::ContentReader& Reader) {
    const TClock::time_point Deadline =
        ConnectionAccepted + std::chrono::seconds(Config.Limits.RequestSeconds);
    const std::string Token = BearerToken(Req);
    std::optional<TTokenInfo> Uploader;
    try {
      if (!Token.empty()) Uploader = Store.CheckToken(Token);
    } catch (const EDatabaseUnavailable&) {
      return SendError(Res, 503, "the database is not available");
    }
    if (!Uploader) {
      Res.set_header("WWW-Authenticate", "Bearer");
      Res.set_header("Connection", "close");
      return SendError(Res, 401, "a valid token is needed: Authorization: Bearer TOKEN");
    }
    Note.Token = Uploader->Name;
    if (!WithinRate(Uploader->Name)) {
      Res.set_header("Retry-After", "60");
      Res.set_header("Connection", "close");
      return SendError(Res, 429,
                       "more than " + std::to_string(Config.Limits.RequestsPerMinute) +
                           " uploads in a minute for token " + Uploader->Name);
    }
    std::string Body;
    bool TooLarge = false, TooSlow = false;
    const bool Read = Reader([&](const char* Data, size_t Length) {
      if (Body.size() + Length > Config.Limits.BodyBytes) return !(TooLarge = true);
      if (TClock::now() > Deadline) return !(TooSlow = true);
      Body.append(Data, Length);
      return true;
    });
    if (TooLarge || (!Read && Res.status == 413)) {
      Res.set_header("Connection", "close");
      return SendError(
          Res, 413,
          "the body is larger than " + std::to_string(Config.Limits.BodyBytes) + " bytes");
    }
    if (TooSlow || TClock::now() > Deadline) {
      Res.set_header("Connection", "close");
      return SendError(Res, 408,
                       "the request took longer than " +
                           std::to_string(Config.Limits.RequestSeconds) + " s to arrive");
    }
    if (!Read) {
      Res.set_header("Connection", "close");
      return SendError(Res, 400, "the body could not be read");
    }
    size_t Records = 0;
    ForEachRecordLine(Body, [&](int, const std::string&) { ++Records; });
    if (Records > Config.Limits.RecordsPerRequest)
      return SendError(Res, 413,
                       std::to_string(Records) + " records in one request, more than " +
                           std::to_string(Config.Limits.RecordsPerRequest));
    try {
      const std::vector<TUploadLine> Lines = Store.StoreRuns(Body, *Uploader);
      const bool AnyRefused = std::any_of(
          Lines.begin(), Lines.end(), [](const TUploadLine& L) { return L.Status == "refused"; });
      Note.Records = std::count_if(Lines.begin(), Lines.end(),
                                   [](const TUploadLine& L) { return L.Status == "accepted"; });
      SendJson(Res, AnyRefused ? 422 : 200, UploadAnswerJson(Lines));
    } catch (const EDatabaseUnavailable& E) {
      SendError(Res, 503, "the database cannot store the records now; nothing was stored");
    }
  }

  // A read-only page or API answer; a database fault is a 503, the request's own fault a 404.
  template <class F>
  void Read(const httplib::Request&, httplib::Response& Res, bool Json, F&& Make) {
    try {
      Store.WithDatabase([&](TDatabase& Db) { Make(Db); });
    } catch (const EDatabaseUnavailable&) {
      if (Json)
        SendError(Res, 503, "the database is not available");
      else
        SendPage(Res, 503, MessagePage("Unavailable", "The database is not available."));
    }
  }

  void NotFound(httplib::Response& Res, bool Json, const std::string& What) {
    if (Json)
      SendError(Res, 404, What);
    else
      SendPage(Res, 404, MessagePage("Not found", What));
  }

  void Diff(const httplib::Request& Req, httplib::Response& Res, bool Json) {
    const std::optional<int64_t> A = RunId(Req.get_param_value("a"));
    const std::optional<int64_t> B = RunId(Req.get_param_value("b"));
    if (!A || !B) {
      if (Json) return SendError(Res, 400, "diff needs ?a=RUN&b=RUN, two run numbers");
      return SendPage(Res, 400,
                      MessagePage("Bad request", "diff needs ?a=RUN&b=RUN, two run numbers"));
    }
    Read(Req, Res, Json, [&](TDatabase& Db) {
      const std::optional<TRunResult> Old = StoredRun(Db, *A), New = StoredRun(Db, *B);
      if (!Old || !New) return NotFound(Res, Json, "no such run");
      const std::vector<TKernelChange> Changes = DiffRuns({*Old}, {*New});
      if (Json)
        SendJson(Res, 200, DiffJson(*A, *B, Changes));
      else
        SendPage(Res, 200,
                 DiffPage(*A, *B, Changes, MachineOfRun(Db, *A).value_or(TMachineView{}),
                          MachineOfRun(Db, *B).value_or(TMachineView{})));
    });
  }

  void Routes() {
    httplib::Server& S = *Http;
    S.Post("/api/v1/runs",
           [this](const httplib::Request& Req, httplib::Response& Res,
                  const httplib::ContentReader& Reader) { Upload(Req, Res, Reader); });
    S.Get("/", [this](const httplib::Request& Req, httplib::Response& Res) {
      const std::optional<int64_t> Page =
          Req.has_param("page") ? RunId(Req.get_param_value("page")) : int64_t{1};
      if (!Page || *Page < 1 || *Page > 1000000)
        return SendPage(Res, 400, MessagePage("Bad request", "page is a number from 1"));
      Read(Req, Res, false, [&](TDatabase& Db) {
        // The judged results head the first page.
        SendPage(Res, 200,
                 LeaderboardPage(PageOf(*Boards.Get(Db), static_cast<size_t>(*Page)),
                                 *Page == 1 ? VerifiedSection(VerifiedBoard(Db)) : ""));
      });
    });
    S.Get("/api/v1/leaderboard", [this](const httplib::Request& Req, httplib::Response& Res) {
      Read(Req, Res, true,
           [&](TDatabase& Db) { SendJson(Res, 200, LeaderboardJson(Boards.Get(Db)->Classes)); });
    });
    AddJudgeRoutes(S, Store, Config.Judging);
    for (const bool Json : {false, true}) {
      const std::string Prefix = Json ? "/api/v1" : "";
      S.Get(Prefix + "/kernels/([0-9a-f]{16})",
            [this, Json](const httplib::Request& Req, httplib::Response& Res) {
              const std::string Id = Req.matches[1];
              Read(Req, Res, Json, [&](TDatabase& Db) {
                const std::optional<TKernelView> K = FindKernel(Db, Id);
                if (!K) return NotFound(Res, Json, "no kernel of that id");
                if (Json)
                  SendJson(Res, 200, KernelJson(*K));
                else
                  SendPage(Res, 200, KernelPage(*K));
              });
            });
      S.Get(Prefix + "/machines/([0-9a-f]{1,64})",
            [this, Json](const httplib::Request& Req, httplib::Response& Res) {
              const std::string Id = Req.matches[1];
              Read(Req, Res, Json, [&](TDatabase& Db) {
                const std::optional<TMachineView> M = FindMachine(Db, Id);
                if (!M) return NotFound(Res, Json, "no machine of that id");
                const TMachineBoard Board = MachineLeaderboard(Db, Id, Config.KnownData);
                if (Json)
                  SendJson(Res, 200, MachineJson(*M, MachineRuns(Db, Id), Board));
                else
                  SendPage(Res, 200, MachinePage(*M, MachineRuns(Db, Id), Board));
              });
            });
      S.Get(Prefix + "/diff", [this, Json](const httplib::Request& Req, httplib::Response& Res) {
        Diff(Req, Res, Json);
      });
    }
    // A request for many byte ranges of one page asks for that page many times over.
    S.set_pre_routing_handler([](const httplib::Request& Req, httplib::Response& Res) {
      if (Req.get_header_value("Range").find(',') == std::string::npos)
        return httplib::Server::HandlerResponse::Unhandled;
      SendError(Res, 416, "more than one byte range in one request is not served");
      return httplib::Server::HandlerResponse::Handled;
    });
    // A stored record as it was stored: what every ranked row's figures come from.
    S.Get("/api/v1/runs/([0-9]{1,18})",
          [this](const httplib::Request& Req, httplib::Response& Res) {
            const int64_t Id = std::stoll(Req.matches[1]);
            Read(Req, Res, true, [&](TDatabase& Db) {
              const std::optional<std::string> Record = StoredRecord(Db, Id);
              if (!Record) return NotFound(Res, true, "no such run");
              SendJson(Res, 200, *Record + "\n");
            });
          });
    S.set_logger([this](const httplib::Request& Req, const httplib::Response& Res) {
      TRequestNote Done = std::move(Note);
      Note = {};
      if (!Log) return;
      Log->Write({CurrentTimeIso8601(), Req.remote_addr, Done.Token, Req.method, Req.path,
                  Res.status, Done.Records});
    });
    S.set_error_handler([](const httplib::Request& Req, httplib::Response& Res) {
      if (!Res.body.empty()) return;
      const std::string Text = "HTTP " + std::to_string(Res.status);
      if (Req.path.rfind("/api/", 0) == 0)
        SendError(Res, Res.status, Text);
      else
        SendPage(Res, Res.status, MessagePage(Text, Text));
    });
    S.set_exception_handler(
        [](const httplib::Request&, httplib::Response& Res, std::exception_ptr) {
          // The message may hold a record's text or the database's words; neither is for the
          // client.
          SendError(Res, 500, "internal error");
        });
    S.set_default_headers({{"Content-Security-Policy", RESULTSPAGEPOLICY},
                           {"X-Content-Type-Options", "nosniff"},
                           {"Referrer-Policy", "no-referrer"},
                           {"Cache-Control", "no-store"}});
  }
};

TService::TService(TStore& Store, TServiceConfig Config)
    : FImpl(std::make_unique<TImpl>(Store, std::move(Config))) {
  TServiceConfig& C = FImpl->Config;
  const bool Tls = !C.TlsCert.empty() || !C.TlsKey.empty();
  if (Tls && (C.TlsCert.empty() || C.TlsKey.empty()))
    throw EConvertError("--tls-cert and --tls-key go together");
  if (!Tls && !C.InsecureHttp && !IsLoopbackHost(C.Host))
    throw EConvertError("--listen=" + C.Host +
                        " is not a loopback address: give --tls-cert and --tls-key, or "
                        "--insecure-http to serve plain HTTP there");
  if (Tls) {
    auto Ssl = std::make_unique<TListener<httplib::SSLServer>>(C.TlsCert.c_str(), C.TlsKey.c_str());
    if (!Ssl->is_valid()) throw Exception("TLS: the certificate or key cannot be used");
    FImpl->Tls = Ssl->ssl_context();
    FImpl->Adopt(std::move(Ssl));
  } else {
    FImpl->Adopt(std::make_unique<TListener<httplib::Server>>());
  }
  if (!C.AccessLog.empty()) FImpl->Log = std::make_unique<TAccessLog>(C.AccessLog);
  httplib::Server& S = *FImpl->Http;
  S.new_task_queue = [] { return new TInlineQueue; };
  S.set_socket_options([](socket_t Sock) { SetListenSocketOptions(static_cast<int>(Sock)); });
  // One request per connection: a refused upload's unread body then never reads as a next
  // request, and the connections counted per address are its requests.
  S.set_keep_alive_max_count(1);
  S.set_payload_max_length(C.Limits.BodyBytes);
  FImpl->Routes();
}

TService::~TService() = default;

std::string TService::Bind() {
  TServiceConfig& C = FImpl->Config;
  int Port = C.Port;
  if (Port == 0)
    Port = FImpl->Http->bind_to_any_port(C.Host);
  else if (!FImpl->Http->bind_to_port(C.Host, Port))
    Port = -1;
  if (Port < 0) {
    const std::string Why = C.Port == 0 ? std::string() : BindFailure(C.Host, C.Port);
    throw Exception("cannot listen on " + C.Host + ":" + std::to_string(C.Port) +
                    (Why.empty() ? "" : ": " + Why));
  }
  FImpl->RaiseBacklog();
  const std::string Host = C.Host.find(':') != std::string::npos ? "[" + C.Host + "]" : C.Host;
  return std::string(C.TlsCert.empty() ? "http" : "https") + "://" + Host + ":" +
         std::to_string(Port);
}

void TService::Run() {
  FImpl->Workers =
      std::make_unique<httplib::ThreadPool>(static_cast<size_t>(FImpl->Config.Threads));
  FImpl->Refusals = std::make_unique<httplib::ThreadPool>(2);
  FImpl->Http->listen_after_bind();
  // The connections accepted so far are served to their end (each bounded by its deadlines).
  FImpl->Workers->shutdown();
  FImpl->Refusals->shutdown();
}

void TService::Stop() {
  FImpl->Http->stop();
}

}  // namespace trelvik
