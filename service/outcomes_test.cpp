#include "service/outcomes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "platform/http/http_message.h"

namespace vantiso {
namespace {

TEST(Outcomes, EachFailureCauseHasItsCodeAndStatus) {
  const struct {
    TFailure Failure;
    int Status;
    const char* Code;
  } cases[] = {
      {TFailure("Dados POST vazios", kKindException, TFailureCause::BadRequest), 500,
       "BAD_REQUEST"},
      {TFailure("conversion", kKindJson, TFailureCause::BadRequest), 500, "BAD_REQUEST"},
      {TFailure("Parameter 1: …", kKindDbAccess, TFailureCause::BadParams), 500, "INVALID_PARAMS"},
      {TFailure("não configurado", kKindException, TFailureCause::UnknownDatabase), 500,
       "UNKNOWN_DATABASE"},
      {TFailure("Unable to complete network request", kKindFirebird, TFailureCause::Unavailable),
       500, "DATABASE_UNAVAILABLE"},
      {TFailure("connection lost", kKindFirebird, TFailureCause::ConnectionLost), 500,
       "DATABASE_UNAVAILABLE"},
      {TFailure("password", kKindFirebird, TFailureCause::Login), 500, "DATABASE_LOGIN_FAILED"},
      {TFailure("no permission", kKindFirebird, TFailureCause::Permission), 500,
       "PERMISSION_DENIED"},
      {TFailure("Table unknown", kKindFirebird), 500, "SQL_ERROR"},
      {TFailure("Statements that advance a sequence", kKindDbAccess, TFailureCause::Refused), 500,
       "SQL_ERROR"},
      {TFailure("30 segundos", kKindException, TFailureCause::TimeOutOpening), 500,
       "QUERY_TIMEOUT"},
      {TFailure("Resposta excede", kKindException, TFailureCause::TooLarge), 500,
       "ANSWER_TOO_LARGE"},
      {TFailure("ocupado", kKindException, TFailureCause::Busy), 500, "SERVICE_BUSY"},
      {TFailure("parando", kKindException, TFailureCause::Stopping), 500, "SERVICE_STOPPING"},
      // The program's own failures of no known cause, and the access layer's, are ours to fix.
      {TFailure("something else"), 500, "INTERNAL_ERROR"},
      {TFailure("Field index 3 out of range", kKindDbAccess), 500, "INTERNAL_ERROR"},
  };
  for (const auto& c : cases) {
    const TOutcomeAnswer& answer = AnswerOf(OutcomeOf(c.Failure));
    EXPECT_EQ(answer.Status, c.Status) << c.Failure.Message();
    EXPECT_EQ(answer.Code, c.Code) << c.Failure.Message();
  }
}

TEST(Outcomes, RefusalsHaveFixedMessagesAndFailuresTheirOwn) {
  std::set<std::pair<int, std::string_view>> refusals;
  for (int i = 0; i <= static_cast<int>(TOutcome::InternalError); ++i) {
    const TOutcomeAnswer& answer = AnswerOf(static_cast<TOutcome>(i));
    EXPECT_FALSE(answer.Code.empty()) << i;
    if (!answer.Error.empty()) refusals.insert({answer.Status, answer.Code});
  }
  const std::set<std::pair<int, std::string_view>> expected = {{403, "FORBIDDEN_HOST"},
                                                               {403, "FORBIDDEN_ORIGIN"},
                                                               {429, "RATE_LIMIT_EXCEEDED"},
                                                               {403, "FORBIDDEN_COMMAND"}};
  EXPECT_EQ(refusals, expected);
}

TEST(Outcomes, TimeoutTextsNameTheLimitThatFired) {
  EXPECT_EQ(TimeoutAnswerMessage(std::chrono::seconds(30)),
            "Query excedeu o tempo limite de execução (30 segundos)");
  EXPECT_EQ(TimeoutLogLine(std::chrono::seconds(30)),
            "Query excedeu o tempo limite de 30 segundos");
  EXPECT_EQ(TimeoutOpeningMessage(std::chrono::seconds(30)),
            "Query excedeu o tempo limite de 30 segundos. Tente simplificar a consulta.");
  const std::pair<int, const char*> limits[] = {{300000, "300 segundos"},
                                                {1500, "1,5 segundos"},
                                                {300, "0,3 segundos"},
                                                {1, "0,001 segundos"}};
  for (const auto& [ms, text] : limits) {
    EXPECT_EQ(TimeoutLogLine(std::chrono::milliseconds(ms)),
              std::string("Query excedeu o tempo limite de ") + text);
  }
}

TEST(Outcomes, AnswersKeepTheirMembersInOrder) {
  THttpResponse response;
  AnswerRefusal(response, TOutcome::ForbiddenCommand, 7, "contém ponto-e-vírgula");
  EXPECT_EQ(response.StatusCode, 403);
  EXPECT_EQ(response.Body,
            "{\"success\":false,\"error\":\"Apenas consultas SELECT são permitidas\","
            "\"error_code\":\"FORBIDDEN_COMMAND\",\"blocked_requests\":7,"
            "\"reason\":\"contém ponto-e-vírgula\"}");

  AnswerFailure(response,
                TFailure("Dynamic SQL Error", kKindFirebird).WithServerReport("42S02", 335544569));
  EXPECT_EQ(response.StatusCode, 500);
  EXPECT_EQ(response.Body,
            "{\"success\":false,\"error\":\"Dynamic SQL Error\","
            "\"error_class\":\"EIBNativeException\",\"error_code\":\"SQL_ERROR\","
            "\"sqlstate\":\"42S02\",\"gds_code\":335544569}");

  AnswerFailure(response, "bad_alloc");
  EXPECT_EQ(response.Body,
            "{\"success\":false,\"error\":\"bad_alloc\",\"error_class\":\"Exception\","
            "\"error_code\":\"INTERNAL_ERROR\"}");
}

}  // namespace
}  // namespace vantiso
