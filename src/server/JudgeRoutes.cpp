/*
 * Turns HTTP requests into calls on the submission, lease and record functions, and their results
 * into status codes and JSON or HTML. Contestants are identified by a bearer token and judges by
 * an Ed25519 signature over the request; either check sends its own 401, after which the handler
 * must return at once. The handlers run inside Guarded, which answers 503 when the database is
 * unavailable. They share one TRoutes object and change none of its members, since the server may
 * run several at a time.
 */
#include "server/JudgeRoutes.h"

#include <httplib.h>

#include <ctime>

#include "base/Ed25519.h"
#include "server/Api.h"
#include "server/JudgedRecords.h"
#include "server/Judges.h"
#include "server/Pages.h"
#include "server/Store.h"
#include "server/Submissions.h"
#include "server/VerifiedPages.h"

namespace trelvik {
namespace {

void Json(httplib::Response& Res, int Status, const std::string& Body) {
  Res.status = Status;
  Res.set_content(Body, "application/json; charset=utf-8");
}

void Error(httplib::Response& Res, int Status, const std::string& Message) {
  Json(Res, Status, ErrorJson(Message));
}

std::optional<int64_t> Number(const std::string& Text) {
  // At most 18 digits always fit in int64_t, whose largest value has 19, so stoll cannot throw
  // here. Signs, spaces and empty text give nullopt.
  if (Text.empty() || Text.size() > 18 || Text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoll(Text);
}

// A file name as shown on the pages: its last part, printable ASCII, at most 128 bytes.
std::string ShownFileName(const std::string& Given) {
  // With no slash the whole name is taken. "a/b/x.so" gives "x.so", while "a/b/" leaves nothing
  // and ends as "plugin.so".
  std::string Name =
      Given.substr(Given.find_last_of('/') == std::string::npos ? 0 : Given.find_last_of('/') + 1);
  for (char& C : Name)
    if (C < 0x20 || C > 0x7e) C = '_';
  if (Name.size() > 128) Name.resize(128);
  return Name.empty() ? "plugin.so" : Name;
}

struct TRoutes {
  // Held by reference, so the store must outlive the server's routes; the configuration is a copy.
  TStore& Store;
  TJudgingConfig Config;

  int64_t Now() const {
    return Config.Now ? Config.Now() : static_cast<int64_t>(std::time(nullptr));
  }

  // The token's owner, or an answer already sent.
  std::optional<TTokenInfo> Contestant(const httplib::Request& Req, httplib::Response& Res) {
    const std::string H = Req.get_header_value("Authorization");
    std::optional<TTokenInfo> Who;
    if (H.rfind("Bearer ", 0) == 0) Who = Store.CheckToken(H.substr(7));
    if (!Who) {
      Res.set_header("WWW-Authenticate", "Bearer");
      Error(Res, 401, "a valid token is needed: Authorization: Bearer TOKEN");
    }
    return Who;
  }

  // The registered judge whose key signed this request, its time near ours; or an answer sent.
  std::optional<TJudgeInfo> Judge(const httplib::Request& Req, httplib::Response& Res) {
    const std::string Key = Req.get_header_value(JUDGEKEYHEADER);
    const std::optional<int64_t> Time = Number(Req.get_header_value(JUDGETIMEHEADER));
    std::string Signature;
    if (Key.empty() || !Time ||
        !Base64Decode(Req.get_header_value(JUDGESIGNATUREHEADER), Signature)) {
      Error(Res, 401, "a judge's signed request is needed");
      return std::nullopt;
    }
    // The time is part of the signed message, so it cannot be altered without breaking the
    // signature, and a signed request is accepted only within the allowed skew on either side of
    // this clock.
    if (*Time < Now() - JUDGEREQUESTSKEWSECONDS || *Time > Now() + JUDGEREQUESTSKEWSECONDS) {
      Error(Res, 401, "the request's time is more than 300 s from the server's clock");
      return std::nullopt;
    }
    // The leased connection is a temporary and is given up at the end of this statement, before
    // the signature is verified and before a handler leases one for its own work.
    std::optional<TJudgeInfo> J = JudgeByKey(*Store.Lease(), Key);
    std::string Public;
    // An unknown key and a wrong signature get the same answer. The signed message covers the
    // method, path, time and body, so a signature for one request does not fit another.
    if (!J || !Base64Decode(Key, Public) ||
        !Ed25519Verify(Public, JudgeRequestMessage(Req.method, Req.path, *Time, Req.body),
                       Signature)) {
      Error(Res, 401, "no registered judge signed this request");
      return std::nullopt;
    }
    return J;
  }

  template <class F>
  void Guarded(httplib::Response& Res, F&& Work) {
    try {
      Work();
    } catch (const EDatabaseUnavailable&) {
      Error(Res, 503, "the database is not available");
    }
  }

  void Submit(const httplib::Request& Req, httplib::Response& Res) {
    const std::optional<TTokenInfo> Who = Contestant(Req, Res);
    if (!Who) return;
    const TSubmissionView S =
        AddSubmission(Store, Who->Name, ShownFileName(Req.get_header_value(FILENAMEHEADER)),
                      Req.body, Config.MaxSubmissionBytes);
    // Id 0 is tested first because such a submission was not taken in at all. An Id of 7 in state
    // "queued" gives 201, and the same Id in another state gives 422.
    Json(Res, S.Id == 0 ? 429 : S.State == "queued" ? 201 : 422, SubmissionJson(S));
  }

  void Own(const httplib::Request& Req, httplib::Response& Res) {
    const std::optional<TTokenInfo> Who = Contestant(Req, Res);
    if (!Who) return;
    std::optional<int64_t> Id;
    // The assignment inside the condition is intended: a missing id leaves Id empty and lists
    // everything the token's owner submitted, while "?id=abc" fails to parse and gets 400.
    if (Req.has_param("id") && !(Id = Number(Req.get_param_value("id"))))
      return Error(Res, 400, "?id= needs a submission number");
    const std::vector<TSubmissionView> List = ListSubmissions(*Store.Lease(), Who->Name, Id);
    // Only a request for one number can end in 404; a contestant without submissions gets an empty
    // list and 200. Another contestant's number looks the same as one that does not exist.
    if (Id && List.empty()) return Error(Res, 404, "no submission of yours with that number");
    Json(Res, 200, SubmissionsJson(List));
  }

  void Lease(const httplib::Request& Req, httplib::Response& Res) {
    const std::optional<TJudgeInfo> J = Judge(Req, Res);
    if (!J) return;
    const std::optional<TLeasedJob> Job = ClaimJob(Store, J->Name, Config.LeaseSeconds, Now());
    if (!Job) {
      // No job to hand out is a normal answer for a polling judge, sent as 204 without a body.
      Res.status = 204;
      return;
    }
    Json(Res, 200, LeaseJson(*Job, J->Name, Config.LeaseSeconds));
  }

  void Plugin(const httplib::Request& Req, httplib::Response& Res) {
    const std::optional<TJudgeInfo> J = Judge(Req, Res);
    if (!J) return;
    const std::optional<std::string> Bytes =
        JobPlugin(Store, Number(Req.matches[1]).value_or(0), J->Name);
    if (!Bytes) return Error(Res, 409, "judge " + J->Name + " holds no lease of that job");
    Res.status = 200;
    Res.set_content(*Bytes, "application/octet-stream");
  }

  void Renew(const httplib::Request& Req, httplib::Response& Res) {
    const std::optional<TJudgeInfo> J = Judge(Req, Res);
    if (!J) return;
    if (!RenewLease(Store, Number(Req.matches[1]).value_or(0), J->Name, Config.LeaseSeconds, Now()))
      return Error(Res, 409, "judge " + J->Name + " holds no lease of that job");
    Json(Res, 200, "{\"lease_seconds\":" + std::to_string(Config.LeaseSeconds) + "}\n");
  }

  void Record(const httplib::Request& Req, httplib::Response& Res) {
    const std::optional<TJudgeInfo> J = Judge(Req, Res);
    if (!J) return;
    const TRecordAnswer A =
        StoreJudgedRecord(Store, *J, Number(Req.matches[1]).value_or(0), Req.body,
                          Req.get_header_value(RECORDSIGNATUREHEADER));
    switch (A.Outcome) {
      case TRecordOutcome::Stored:
        return Json(Res, 201, "{\"status\":\"stored\"}\n");
      case TRecordOutcome::Duplicate:
        // A judge that lost the first answer can post the same bytes again and be told they are
        // in, with 200 instead of 201.
        return Json(Res, 200, "{\"status\":\"duplicate\"}\n");
      case TRecordOutcome::BadSignature:
        return Error(Res, 403, A.Reason);
      case TRecordOutcome::Malformed:
        return Error(Res, 422, A.Reason);
      case TRecordOutcome::NoSuchJob:
        return Error(Res, 404, A.Reason);
      case TRecordOutcome::NotHolder:
      case TRecordOutcome::JudgedAlready:
        return Error(Res, 409, A.Reason);
    }
  }
};

}  // namespace

void AddJudgeRoutes(httplib::Server& S, TStore& Store, const TJudgingConfig& Config) {
  // Shared ownership keeps the object alive after this function returns, for as long as the server
  // keeps one of the handlers that captured it.
  auto R = std::make_shared<TRoutes>(TRoutes{Store, Config});
  auto Route = [R](void (TRoutes::*Handler)(const httplib::Request&, httplib::Response&)) {
    // Wraps a member function as an httplib handler. Registering through Route is what puts a
    // handler under Guarded; the lambdas below have to call it themselves.
    return [R, Handler](const httplib::Request& Req, httplib::Response& Res) {
      R->Guarded(Res, [&] { ((*R).*Handler)(Req, Res); });
    };
  };
  S.Post("/api/v1/submissions", Route(&TRoutes::Submit));
  S.Get("/api/v1/submissions", Route(&TRoutes::Own));
  S.Post("/api/v1/judge/lease", Route(&TRoutes::Lease));
  S.Get("/api/v1/judge/jobs/([0-9]{1,18})/plugin", Route(&TRoutes::Plugin));
  S.Post("/api/v1/judge/jobs/([0-9]{1,18})/renew", Route(&TRoutes::Renew));
  S.Post("/api/v1/judge/jobs/([0-9]{1,18})/record", Route(&TRoutes::Record));
  S.Get("/submissions", [R](const httplib::Request&, httplib::Response& Res) {
    R->Guarded(Res, [&] {
      Res.status = 200;
      Res.set_content(SubmissionsPage(ListSubmissions(*R->Store.Lease(), "")),
                      "text/html; charset=utf-8");
    });
  });
  S.Get("/api/v1/verified", [R](const httplib::Request&, httplib::Response& Res) {
    R->Guarded(Res, [&] { Json(Res, 200, VerifiedJson(VerifiedBoard(*R->Store.Lease()))); });
  });
  // The pattern's limit of 18 digits matches Number's, so a longer number finds no route.
  S.Get("/api/v1/judged/([0-9]{1,18})", [R](const httplib::Request& Req, httplib::Response& Res) {
    R->Guarded(Res, [&] {
      const std::optional<TStoredJudgedRecord> Rec =
          JudgedRecordOf(*R->Store.Lease(), Number(Req.matches[1]).value_or(0));
      if (!Rec) return Error(Res, 404, "no judged record of that job");
      Json(Res, 200, StoredRecordJson(*Rec));
    });
  });
}

}  // namespace trelvik
