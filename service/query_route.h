// TQueryRoute answers a POST that passed the request gate. Its body is {"sql": ..., "database":
// ..., "params": [...], "columns": true} ("params" optional: values bound to the statement's
// markers; "columns" optional: true asks for the "columns" member after "data"); the statement
// that runs is always the "sql" member exactly as received (only copies are trimmed for the log
// line, and the guard judges its own copies). The route checks the statement's length and the
// read-only guard, has the executor write the rows into the success document, and answers a
// statement past its time limit with 504; a failure of a statement with values is answered here,
// so that its log line leaves the values out; every other failure (an answer past its size limit
// in the route's own words) leaves for the gate's failure envelope. Called from many threads at
// once, one request each.
#pragma once

#include <string>

#include "service/query_executor.h"
#include "service/query_params.h"
#include "service/service_log.h"

namespace vantiso {

struct THttpRequest;
struct THttpResponse;

class TQueryRoute {
 public:
  // AExecutor and ALog must outlive the route. AMaxAnswerMiB: the largest answer, in MiB
  // (LIMITE_RESPOSTA_MB).
  TQueryRoute(TQueryExecutor& AExecutor, TServiceLog& ALog, int AMaxAnswerMiB)
      : FExecutor(AExecutor), FLog(ALog), FMaxAnswerMiB(AMaxAnswerMiB) {}
  TQueryRoute(const TQueryRoute&) = delete;
  TQueryRoute& operator=(const TQueryRoute&) = delete;

  void HandleQuery(const THttpRequest& ARequest, THttpResponse& AResponse);

 private:
  // The success document, with the rows written straight into it as they are fetched:
  // "rowCount" follows "data" (and "columns", with AWithColumns), so no tree of the result is ever
  // built. Throws what the executor throws, and TFailure of cause TooLarge past the answer's limit.
  void WriteRowsAnswer(const std::string& ASql, const TQueryParams& AParams, bool AWithColumns,
                       const std::string& ADatabase, const THttpRequest& ARequest,
                       THttpResponse& AResponse);

  // Constant after construction
  TQueryExecutor& FExecutor;
  TServiceLog& FLog;
  const int FMaxAnswerMiB;
};

}  // namespace vantiso
