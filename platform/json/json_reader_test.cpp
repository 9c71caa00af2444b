#include "platform/json/json_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/failure.h"

namespace vantiso {
namespace {

// An object whose member "a" holds ALevels - 1 nested arrays: ALevels levels in all.
std::string NestedBody(int ALevels) {
  return "{\"a\":" + std::string(ALevels - 1, '[') + std::string(ALevels - 1, ']') + "}";
}

struct TParseCase {
  const char* Name;
  std::string Body;
  bool IsObject;
};

const TParseCase kParseCases[] = {
    {"object", R"({"sql":"select 1","database":"HOST"})", true},
    {"empty_object", "{}", true},
    {"surrounding_json_white_space", " \t\r\n{}\n\r\t ", true},
    {"trailing_line_feed", "{\"sql\":\"x\"}\n", true},
    {"nested_members", R"({"a":{"b":[1,{"c":null}]},"d":[]})", true},
    {"depth_512", NestedBody(512), true},
    {"depth_513", NestedBody(513), false},
    {"bare_string", R"("select 1")", false},
    {"bare_array", R"([{"sql":"x"}])", false},
    {"bare_number", "1", false},
    {"bare_null", "null", false},
    {"bare_true", "true", false},
    {"empty", "", false},
    {"white_space_only", " \r\n", false},
    {"text_after_object", "{} x", false},
    {"second_object", "{}{}", false},
    {"nul_after_object", std::string("{}\0", 3), false},
    {"nbsp_is_not_white_space", "\xC2\xA0{}", false},
    {"form_feed_is_not_white_space", "{}\f", false},
    {"unterminated", R"({"sql":"x")", false},
    {"trailing_comma", R"({"sql":"x",})", false},
    {"single_quotes", "{'sql':'x'}", false},
    {"unquoted_key", "{sql:\"x\"}", false},
    {"comment", "{} // x", false},
    {"leading_zero", R"({"n":01})", false},
    {"nan", R"({"n":NaN})", false},
    {"raw_control_in_string", "{\"sql\":\"a\tb\"}", false},
    {"bad_escape", R"({"sql":"\x"})", false},
    {"short_unicode_escape", R"({"sql":"\u12"})", false},
    {"bad_hex_after_high_surrogate", R"({"sql":"\ud800\uZZZZ"})", false},
    {"number_without_digits", R"({"n":-})", false},
    {"fraction_without_digits", R"({"n":1.})", false},
    {"exponent_without_digits", R"({"n":1e+})", false},
    {"plus_sign", R"({"n":+1})", false},
    {"missing_colon", R"({"a" 1})", false},
    {"missing_comma", R"({"a":1 "b":2})", false},
    {"mismatched_close", R"({"a":[1}})", false},
    {"key_not_string", R"({1:2})", false},
    {"capital_literal", R"({"a":True})", false},
    {"white_space_everywhere", R"( { "a" : [ 1 , { } , [ ] ] , "b" : null } )", true},
};

// Test names in listings show the row, not the row's bytes.
void PrintTo(const TParseCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class TParseJsonObjectTest : public testing::TestWithParam<TParseCase> {};

TEST_P(TParseJsonObjectTest, AcceptsExactlyOneObject) {
  EXPECT_EQ(ParseJsonObject(GetParam().Body).has_value(), GetParam().IsObject);
}

INSTANTIATE_TEST_SUITE_P(Bodies, TParseJsonObjectTest, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<TParseCase>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

TEST(JsonReaderTest, KeepsTopLevelMembersWithKindAndText) {
  const auto object =
      ParseJsonObject(R"({"s":"a\"\/\u00e7\ud83d\ude00","n":-1.50e+3,"t":true,"f":false,"z":null,)"
                      R"("o":{"s":"inner"},"a":[1]})");
  ASSERT_TRUE(object.has_value());
  ASSERT_EQ(object->Members.size(), 7u);
  const std::pair<const char*, TJsonKind> expected[] = {
      {"s", TJsonKind::String}, {"n", TJsonKind::Number}, {"t", TJsonKind::True},
      {"f", TJsonKind::False},  {"z", TJsonKind::Null},   {"o", TJsonKind::Object},
      {"a", TJsonKind::Array}};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(object->Members[i].Name, expected[i].first);
    EXPECT_EQ(object->Members[i].Kind, expected[i].second) << expected[i].first;
  }
  EXPECT_EQ(object->Members[0].Text, "a\"/ç😀");
  EXPECT_EQ(object->Members[1].Text, "-1.50e+3");
  // Members of nested objects are not top-level members.
  EXPECT_EQ(object->Find("s"), &object->Members[0]);
}

TEST(JsonReaderTest, KeepsTheElementsOfTopLevelArrays) {
  const auto object = ParseJsonObject(
      R"({"p":["a\u00e7",12.50,-3,true,false,null,{"x":[1]},[2,3],""],"o":{"q":[4]},"e":[],)"
      R"("p":[9]})");
  ASSERT_TRUE(object.has_value());
  const std::vector<TJsonValue>& p = object->Find("p")->Elements;
  const std::pair<TJsonKind, const char*> expected[] = {
      {TJsonKind::String, "aç"}, {TJsonKind::Number, "12.50"}, {TJsonKind::Number, "-3"},
      {TJsonKind::True, ""},     {TJsonKind::False, ""},       {TJsonKind::Null, ""},
      {TJsonKind::Object, ""},   {TJsonKind::Array, ""},       {TJsonKind::String, ""}};
  ASSERT_EQ(p.size(), std::size(expected));
  for (std::size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(p[i].Kind, expected[i].first) << i;
    EXPECT_EQ(p[i].Text, expected[i].second) << i;
  }
  // Nested arrays, and the repeat of a name, keep nothing.
  EXPECT_TRUE(object->Find("o")->Elements.empty());
  EXPECT_TRUE(object->Find("e")->Elements.empty());
  EXPECT_EQ(object->Members.size(), 3u);
}

TEST(JsonReaderTest, FirstOccurrenceOfANameWins) {
  const auto object = ParseJsonObject(R"({"sql":"first","x":1,"sql":{"a":1},"SQL":"other"})");
  ASSERT_TRUE(object.has_value());
  ASSERT_EQ(object->Members.size(), 3u);
  EXPECT_EQ(MemberAsText(*object, "sql", ""), "first");
  EXPECT_EQ(MemberAsText(*object, "SQL", ""), "other");

  const auto reversed = ParseJsonObject(R"({"sql":[1],"sql":"second"})");
  ASSERT_TRUE(reversed.has_value());
  EXPECT_EQ(reversed->Find("sql")->Kind, TJsonKind::Array);
}

TEST(JsonReaderTest, StringKeepsAnEscapedNul) {
  const auto object = ParseJsonObject(R"({"sql":"a\u0000b","k\u0000":1})");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(MemberAsText(*object, "sql", ""), std::string("a\0b", 3));
  EXPECT_NE(object->Find(std::string_view("k\0", 2)), nullptr);
  EXPECT_EQ(object->Find("k"), nullptr);
}

TEST(JsonReaderTest, MemberAsTextFollowsTheMemberRule) {
  const auto object = ParseJsonObject(
      R"({"s":"HOST2","e":"","n":1.50e+3,"i":-0,"t":true,"f":false,"z":null,"o":{},"a":[]})");
  ASSERT_TRUE(object.has_value());
  struct TCase {
    const char* Name;
    const char* Member;
    const char* Expected;
  };
  const TCase cases[] = {
      {"string", "s", "HOST2"},
      {"empty_string", "e", ""},
      {"number_as_written", "n", "1.50e+3"},
      {"negative_zero", "i", "-0"},
      {"true", "t", "true"},
      {"false", "f", "false"},
      {"null_default", "z", "HOST"},
      {"absent_default", "database", "HOST"},
      {"case_sensitive", "S", "HOST"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(MemberAsText(*object, c.Member, "HOST"), c.Expected) << c.Name;
  }

  const std::pair<const char*, const char*> failures[] = {
      {"o", "Conversion from TJSONObject to string is not supported"},
      {"a", "Conversion from TJSONArray to string is not supported"},
  };
  for (const auto& [member, message] : failures) {
    try {
      MemberAsText(*object, member, "");
      ADD_FAILURE() << member << " converted";
    } catch (const TFailure& failure) {
      EXPECT_EQ(failure.Kind(), "EJSONException");
      EXPECT_EQ(failure.Message(), message);
    }
  }
}

TEST(JsonReaderTest, NumbersOfAnySizeAreKeptAsWritten) {
  const std::string huge = "-" + std::string(400, '9') + ".5E+99999";
  const auto object = ParseJsonObject(R"({"sql":"select 1","n":1e400,"h":)" + huge + "}");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(MemberAsText(*object, "n", ""), "1e400");
  EXPECT_EQ(MemberAsText(*object, "h", ""), huge);
  EXPECT_EQ(MemberAsText(*object, "sql", ""), "select 1");
}

TEST(JsonReaderTest, LoneSurrogatesBecomeReplacementCharacters) {
  const struct {
    const char* Name;
    const char* Escaped;
    const char* Text;
  } cases[] = {
      {"lone_low", R"(\udc00)", "\xEF\xBF\xBD"},
      {"lone_high_at_end", R"(a\ud800)", "a\xEF\xBF\xBD"},
      {"high_then_text", R"(\ud800x)", "\xEF\xBF\xBDx"},
      {"high_then_high_pair", R"(\ud800\ud83d\ude00)", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"high_then_other_escape", R"(\ud800\u0041)",
       "\xEF\xBF\xBD"
       "A"},
      {"reversed_pair", R"(\ude00\ud83d)", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto object = ParseJsonObject(std::string(R"({"database":")") + c.Escaped + "\"}");
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(MemberAsText(*object, "database", ""), c.Text);
  }
  // Raw bytes that are not UTF-8 are no JSON text at all.
  EXPECT_FALSE(ParseJsonObject("{\"a\":\"\xED\xB0\x80\"}").has_value());
  EXPECT_FALSE(ParseJsonObject("{\"a\":\"\xC3\"}").has_value());
}

}  // namespace
}  // namespace vantiso
