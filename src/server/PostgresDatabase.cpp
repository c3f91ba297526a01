// PostgreSQL through libpq. The queries are written with "?" as SQLite takes them; each becomes
// $1, $2, ... here, and every value is sent apart from the SQL (PQexecParams).

#include <libpq-fe.h>

#include <cstdio>
#include <exception>

#include "server/Database.h"

namespace trelvik {
namespace {

std::string Numbered(const std::string& Sql) {
  std::string Out;
  int N = 0;
  for (const char C : Sql) {
    if (C == '?')
      Out += "$" + std::to_string(++N);
    else
      Out += C;
  }
  return Out;
}

// Faults of the server or the connection, as against faults of the query: SQLSTATE classes 08
// (connection), 53 (resources: disk full), 57 (shut down), 58 (system), 25006 (read-only
// transaction), 40001 and 40P01 (a concurrent transaction won).
bool IsUnavailable(const char* State) {
  if (!State) return true;
  const std::string S = State;
  const std::string Class = S.substr(0, 2);
  return Class == "08" || Class == "53" || Class == "57" || Class == "58" || S == "25006" ||
         S == "40001" || S == "40P01";
}

bool IsConflict(const char* State) {
  return State && (std::string(State) == "40001" || std::string(State) == "40P01");
}

class TPostgresDatabase : public TDatabase {
 public:
  explicit TPostgresDatabase(const std::string& Url) : FConn(PQconnectdb(Url.c_str())) {
    if (!FConn || PQstatus(FConn) != CONNECTION_OK) {
      const std::string Why = FConn ? PQerrorMessage(FConn) : "out of memory";
      PQfinish(FConn);
      FConn = nullptr;
      throw EDatabaseUnavailable("PostgreSQL: " + Why);
    }
    Execute("SET client_min_messages = warning");
  }
  ~TPostgresDatabase() override { PQfinish(FConn); }

  void QueryEach(const std::string& Sql, const std::vector<TDbValue>& Params,
                 const std::function<void(const TDbRow&)>& Each) override {
    std::vector<std::string> Texts(Params.size());
    std::vector<const char*> Values(Params.size(), nullptr);
    for (size_t I = 0; I < Params.size(); ++I) {
      const TDbValue& V = Params[I];
      if (std::holds_alternative<std::nullptr_t>(V)) continue;
      if (const int64_t* Int = std::get_if<int64_t>(&V)) {
        Texts[I] = std::to_string(*Int);
      } else if (const double* D = std::get_if<double>(&V)) {
        char Buffer[40];
        std::snprintf(Buffer, sizeof Buffer, "%.17g", *D);
        Texts[I] = Buffer;
      } else {
        Texts[I] = std::get<std::string>(V);
      }
      Values[I] = Texts[I].c_str();
    }
    // Rows one at a time (single-row mode), so a large answer is never held whole.
    if (!PQsendQueryParams(FConn, Numbered(Sql).c_str(), static_cast<int>(Params.size()), nullptr,
                           Values.data(), nullptr, nullptr, 0) ||
        !PQsetSingleRowMode(FConn)) {
      const std::string Why = std::string("PostgreSQL: ") + PQerrorMessage(FConn);
      Drain();
      throw EDatabaseUnavailable(Why);
    }
    std::string Failed, State;
    TDbRow Row;
    std::exception_ptr Raised;
    while (PGresult* Result = PQgetResult(FConn)) {
      struct TClear {
        PGresult* R;
        ~TClear() { PQclear(R); }
      } Clear{Result};
      const ExecStatusType Status = PQresultStatus(Result);
      if (Status == PGRES_SINGLE_TUPLE && !Raised && Failed.empty()) {
        const int Columns = PQnfields(Result);
        Row.resize(static_cast<size_t>(Columns));
        for (int C = 0; C < Columns; ++C) {
          std::optional<std::string>& Cell = Row[static_cast<size_t>(C)];
          if (PQgetisnull(Result, 0, C))
            Cell.reset();
          else
            Cell.emplace(PQgetvalue(Result, 0, C), static_cast<size_t>(PQgetlength(Result, 0, C)));
        }
        try {
          Each(Row);
        } catch (...) {
          Raised = std::current_exception();  // the rest of the answer is read and dropped
        }
      } else if (Status != PGRES_SINGLE_TUPLE && Status != PGRES_TUPLES_OK &&
                 Status != PGRES_COMMAND_OK && Failed.empty()) {
        const char* S = PQresultErrorField(Result, PG_DIAG_SQLSTATE);
        State = S ? S : "";
        Failed = std::string("PostgreSQL: ") + PQresultErrorMessage(Result);
      }
    }
    if (Raised) std::rethrow_exception(Raised);
    if (!Failed.empty()) {
      const char* S = State.empty() ? nullptr : State.c_str();
      if (IsConflict(S)) throw EDatabaseConflict(Failed);
      if (IsUnavailable(S) || PQstatus(FConn) != CONNECTION_OK) throw EDatabaseUnavailable(Failed);
      throw Exception(Failed);
    }
  }

  void BeginWrite() override { Execute("BEGIN"); }
  bool Usable() const override {
    return PQstatus(FConn) == CONNECTION_OK && PQtransactionStatus(FConn) == PQTRANS_IDLE;
  }
  bool ConnectionLost() const override { return PQstatus(FConn) != CONNECTION_OK; }

 private:
  void Drain() {
    while (PGresult* R = PQgetResult(FConn)) PQclear(R);
  }

 public:
  void SerializeMigrations() override {
    // Any number of ours; it only has to be the same in every server of this database.
    Execute("SELECT pg_advisory_xact_lock(?)", {int64_t{0x7472766b}});
  }
  std::string AutoIdColumn() const override { return "BIGSERIAL PRIMARY KEY"; }
  std::string Describe() const override { return "PostgreSQL"; }

 private:
  PGconn* FConn;
};

}  // namespace

std::unique_ptr<TDatabase> OpenPostgres(const std::string& Url) {
  return std::make_unique<TPostgresDatabase>(Url);
}

}  // namespace trelvik
