#include "service/query_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantiso {
namespace {

// What a request's log line keeps of a failure's message: nothing that came from a value, however
// the value is written, and the rest of the message.
TEST(QueryParamsLog, FailureMessagesLoseEveryValue) {
  const struct {
    const char* Name;
    std::vector<TFbParam> Params;
    std::string Message;
    std::string Logged;
  } cases[] = {
      {"quotes_inside_the_value",
       {TFbParam::String("x\"CPF-123.456.789-00\"y")},
       "Parameter 1: conversion error from string \"x\"CPF-123.456.789-00\"y\"",
       "Parameter 1: conversion error from string \"…\""},
      {"backslashes_and_line_breaks",
       {TFbParam::Number("7"), TFbParam::String("C:\\dados\\cliente\nlinha 2")},
       "Parameter 2: conversion error from string \"C:\\dados\\cliente\nlinha 2\"",
       "Parameter 2: conversion error from string \"…\""},
      // A Windows-1252 connection carried the characters it lacks as "?".
      {"carried_as_question_marks",
       {TFbParam::String("北京 Ltda")},
       "Parameter 1: conversion error from string \"?? Ltda\"",
       "Parameter 1: conversion error from string \"…\""},
      {"unquoted_in_the_message",
       {TFbParam::String("maria@example.com")},
       "Parameter 1: value maria@example.com is out of range",
       "Parameter 1: value … is out of range"},
      {"one_value_inside_another",
       {TFbParam::String("123"), TFbParam::String("123.456.789")},
       "Parameter 2: 123.456.789 and 123",
       "Parameter 2: … and …"},
      // Too short to look for; a quoted run still goes.
      {"short_value",
       {TFbParam::String("ab")},
       "Parameter 1: \"ab\" refused",
       "Parameter 1: \"…\" refused"},
      {"null_value", {TFbParam::Null()}, "Parameter 1: null", "Parameter 1: null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithoutValues(c.Message, c.Params), c.Logged) << c.Name;
  }
  // A request without values logs the message whole.
  EXPECT_EQ(FailureForLog("a \"quoted\" name", std::nullopt), "a \"quoted\" name");
}

}  // namespace
}  // namespace vantiso
