#include "service/query_route.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/http/http_message.h"
#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "platform/text/text.h"
#include "service/outcomes.h"
#include "service/query_params.h"
#include "service/sql_guard.h"

namespace vantiso {
namespace {

struct TQueryMembers {
  std::string Sql;
  std::string Database;
  TQueryParams Params;
  bool Columns = false;  // "columns": true asks for the columns' names and types
};

// The body's members. "sql" and "database" are both read before either is tested, so a bad
// "database" is reported even when "sql" is missing.
TQueryMembers ReadQueryMembers(const THttpRequest& ARequest) {
  const std::string_view text =
      ARequest.HasBody ? DecodeUtf8Body(ARequest.Body) : std::string_view();
  if (text.empty()) throw TFailure("Dados POST vazios", kKindException, TFailureCause::BadRequest);

  std::optional<TJsonObject> request = ParseJsonObject(text);
  if (!request) throw TFailure("JSON inválido no POST", kKindException, TFailureCause::BadRequest);
  TQueryMembers members;
  members.Sql = MemberAsText(*request, "sql", "");
  members.Database = MemberAsText(*request, "database", "HOST");
  members.Params = ParamsOfRequest(*request);
  // Only JSON's true asks: any other value (or none) is answered as a body without the member.
  const TJsonMember* columns = request->Find("columns");
  members.Columns = columns != nullptr && columns->Kind == TJsonKind::True;
  return members;
}

// The statement as the log shows it: trimmed, on one line, at most 300 UTF-16 units.
std::string StatementForLog(std::string_view ASql) {
  std::string text(TrimControls(ASql));
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return std::string(PrefixUtf16(text, 300));
}

// What the guard's log line says of why it refused, without its prefix.
std::string RefusalReason(std::string_view ALine) {
  constexpr std::string_view kPrefix = "SQL BLOQUEADO: ";
  return std::string(ALine.starts_with(kPrefix) ? ALine.substr(kPrefix.size()) : ALine);
}

}  // namespace

void TQueryRoute::HandleQuery(const THttpRequest& ARequest, THttpResponse& AResponse) {
  const TQueryMembers query = ReadQueryMembers(ARequest);
  const std::string& sql = query.Sql;
  const std::string& database = query.Database;

  if (TrimControls(sql).empty()) {
    throw TFailure("Campo \"sql\" não informado", kKindException, TFailureCause::BadRequest);
  }
  // The values may be personal data: the log says how many there were, never what.
  FLog.Line(
      "Banco: " + CutForLog(database) + " | SQL: " + StatementForLog(sql) +
      (query.Params ? " | Parâmetros: " + std::to_string(query.Params->size()) : std::string()));

  // A statement past the limit is no policy question: it is answered as a failure, as the
  // server's own refusal of an over-long statement would be, and never reaches the guard.
  if (sql.size() > kMaxStatementBytes) {
    throw TFailure("Comando SQL muito longo: " + std::to_string(sql.size()) +
                       " bytes (o limite é de " + std::to_string(kMaxStatementBytes) + " bytes)",
                   kKindException, TFailureCause::BadRequest);
  }

  if (const std::optional<std::string> refusal = CheckReadOnlySelect(sql)) {
    FLog.Line(*refusal, true);
    FLog.Security("Comando não permitido: " + std::string(PrefixUtf16(sql, 50)),
                  ARequest.RemoteAddress);
    // The page is told which rule refused the statement, in the log line's own words.
    AnswerRefusal(AResponse, TOutcome::ForbiddenCommand, FLog.BlockedRequests(),
                  RefusalReason(*refusal));
    return;
  }

  try {
    WriteRowsAnswer(sql, query.Params, query.Columns, database, ARequest, AResponse);
  } catch (const std::exception& e) {
    // A failed answer gives back its memory and its slot at once, not when the answer is sent.
    AResponse.Body.clear();
    AResponse.Body.shrink_to_fit();
    AResponse.Hold.reset();
    const auto* failure = dynamic_cast<const TFailure*>(&e);
    if (failure != nullptr && failure->Cause() == TFailureCause::TooLarge) {
      throw TFailure("Resposta excede o limite de " + std::to_string(FMaxAnswerMiB) +
                         " MB (LIMITE_RESPOSTA_MB); filtre a consulta ou escolha menos colunas",
                     kKindException, TFailureCause::TooLarge);
    }
    // Only a statement stopped at its time limit (by the watchdog or past the ceiling) is
    // answered 504; the word "timeout" in a message proves nothing, since the server's messages
    // quote the statement's own names and literals. Past the limit while the statement opens,
    // the executor has already turned the time-out into its own failure, which the failure
    // envelope answers 500 as any other.
    if (failure != nullptr && failure->Cause() != TFailureCause::TimeOut && query.Params) {
      // Answered here rather than by the request's failure envelope, so that the log line leaves
      // out the quoted values the server's message may carry; the answer is the same.
      FLog.RequestFailure(FailureForLog(failure->Message(), query.Params), failure->Kind());
      AnswerFailure(AResponse, *failure);
      return;
    }
    if (failure == nullptr || failure->Cause() != TFailureCause::TimeOut) throw;
    FLog.Line(TimeoutLogLine(failure->Limit()), true);
    AnswerRefusalSaying(AResponse, TOutcome::QueryTimeout, TimeoutAnswerMessage(failure->Limit()));
  }
}

void TQueryRoute::WriteRowsAnswer(const std::string& ASql, const TQueryParams& AParams,
                                  bool AWithColumns, const std::string& ADatabase,
                                  const THttpRequest& ARequest, THttpResponse& AResponse) {
  std::string& body = AResponse.Body;
  body.clear();
  // Every byte of the answer counts, escapes included, as it is written: a few long values make
  // a huge answer from a short statement (a control character stored as one byte is six in the
  // answer), so past the limit the answer stops there and is dropped, not sent.
  TJsonWriter json(body);
  json.SetLimit(static_cast<std::size_t>(FMaxAnswerMiB) << 20);
  json.BeginObject();
  json.Key("success");
  json.Bool(true);
  json.Key("data");
  // With AWithColumns the executor writes "columns" right after the rows.
  const TQueryExecutor::TRows rows =
      FExecutor.Execute(ASql, AParams, ADatabase, ARequest.RemoteAddress, json, AResponse.Hold,
                        ARequest.ClientGone, AWithColumns);
  json.Key("rowCount");
  json.Int(rows.Count);
  json.Key("database");
  json.String(ADatabase);
  json.Key("read_only");
  json.Bool(true);
  json.EndObject();
  AResponse.StatusCode = 200;
  // Rows were left out at the row cap: a total computed over these rows would be wrong. The body
  // stays as it is; a page reads the header, which a cross-origin page may only read when it is
  // exposed to it (the gate has allowed the origin when it set Access-Control-Allow-Origin).
  if (rows.Truncated) {
    AResponse.SetHeader("X-Vantiso-Truncated", "true");
    if (!AResponse.Header("Access-Control-Allow-Origin").empty()) {
      AResponse.SetHeader("Access-Control-Expose-Headers", "X-Vantiso-Truncated");
    }
  }
}

}  // namespace vantiso
