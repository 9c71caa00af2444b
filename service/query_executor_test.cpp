#include "service/query_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "catalogue/catalogue.h"
#include "platform/failure.h"
#include "platform/json/json_writer.h"
#include "pool/connection_cache.h"
#include "service/answer_slots.h"
#include "service/server_options.h"
#include "service/service_log.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

using testing::TLogCapture;

// An executor over an empty catalogue: nothing it does here may reach a database.
struct TExecutorFixture {
  TLogCapture capture;
  TServiceLog log{capture.Proc()};
  TServerOptions options;
  TCatalogue catalogue;
  TConnectionCache connections{catalogue, log.Proc(), {}};
  TAnswerSlots slots{1};
  TAnswerSlots largeSlots{1};
  std::atomic<int64_t> stopAt{INT64_MAX};
  TQueryExecutor executor{connections, slots, largeSlots, options, stopAt, log};
};

// The route refuses such statements first, so only a caller of its own reaches the executor's
// guard: it refuses before any database is asked for, and counts the request as blocked.
TEST(QueryExecutor, RefusesAStatementThatIsNoSelectWhoeverCallsIt) {
  TExecutorFixture f;
  std::string out;
  TJsonWriter writer(out);
  std::shared_ptr<const void> hold;
  try {
    f.executor.Execute("DELETE FROM CLIENTES", {}, "HOST", "10.0.0.9", writer, hold);
    FAIL() << "no failure";
  } catch (const TFailure& e) {
    EXPECT_EQ(e.Message(), "Comando SQL não permitido. Apenas SELECT é aceito.");
    EXPECT_EQ(e.Kind(), kKindException);
  }
  EXPECT_EQ(out, "");
  EXPECT_EQ(hold, nullptr);
  EXPECT_EQ(f.log.BlockedRequests(), 1);
  EXPECT_EQ(f.capture.Messages(),
            (std::vector<std::string>{"SQL BLOQUEADO: não começa com SELECT",
                                      "[SEGURANÇA] IP 10.0.0.9 - Query bloqueada na execução"}));
}

}  // namespace
}  // namespace vantiso
