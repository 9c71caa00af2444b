/*
 * Runs a JSON writer through fixed call sequences and compares the text it leaves in a string with
 * the expected bytes. A table of rows, each a name, a callback that drives the writer and the
 * expected text, feeds one parameterized test through a fresh buffer per row. Separate tests cover
 * what the table cannot: text already in the buffer, refusal at a size limit, how the buffer grows
 * under one, and doubles written without a writer. The last test brings the double text and that
 * of std::to_chars to one common form and compares them over a large set of values.
 */
#include "platform/json/json_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/failure.h"
namespace vantiso {
namespace {

// The callback is a std::function because the rows sit in one array while each lambda has a type
// of its own.
struct TWriterCase {
  const char* Name;
  std::function<void(TJsonWriter&)> Write;
  std::string Expected;
};

// A value written inside an array, so that the commas around it are checked too.
TWriterCase Value(const char* AName, std::function<void(TJsonWriter&)> AWrite,
                  std::string AExpected) {
  // AWrite is captured by copy, since the row outlives this call. With AExpected "null" the row
  // expects [1,null,2]: the first comma shows that the value asks for one, the second that it
  // leaves one due.
  return {AName,
          [AWrite](TJsonWriter& AWriter) {
            AWriter.BeginArray();
            AWriter.Int(1);
            AWrite(AWriter);
            AWriter.Int(2);
            AWriter.EndArray();
          },
          "[1," + AExpected + ",2]"};
}

TWriterCase Str(const char* AName, std::string AText, std::string AExpected) {
  // AExpected is the text already escaped but without its quotes, which are added here. AText is a
  // std::string and not a char pointer so that it can hold zero bytes.
  return Value(
      AName, [AText](TJsonWriter& AWriter) { AWriter.String(AText); }, "\"" + AExpected + "\"");
}

TWriterCase Dbl(const char* AName, double AValue, std::string AExpected) {
  // AExpected is taken as it stands, so the rows for NaN and the infinities carry their own
  // quotes.
  return Value(
      AName, [AValue](TJsonWriter& AWriter) { AWriter.Double(AValue); }, AExpected);
}

// The test suite takes its parameters from this array, so a new row becomes a new test with no
// other change.
const TWriterCase kCases[] = {
    // Strings
    Str("empty_string", "", ""),
    Str("plain", "select 1", "select 1"),
    Str("quote_backslash_slash", "a\"b\\c/d", "a\\\"b\\\\c\\/d"),
    Str("named_controls", "\b\t\n\f\r", "\\b\\t\\n\\f\\r"),
    Str("other_controls_lower_hex", std::string("\0\x01\x0b\x1b\x1f", 5),
        "\\u0000\\u0001\\u000b\\u001b\\u001f"),
    Str("del_unchanged", "\x7f", "\x7f"),
    Str("non_ascii_unchanged", "ação € 😀 \xC2\x85", "ação € 😀 \xC2\x85"),
    Str("escapes_between_runs", "<a href=\"x/y\">\n</a>", "<a href=\\\"x\\/y\\\">\\n<\\/a>"),
    Value(
        "win1252_converted_and_escaped",
        [](TJsonWriter& AWriter) { AWriter.StringWin1252("a\xE7\xE3o \x80/\"\t\x81\x9F"); },
        "\"ação €\\/\\\"\\t\xC2\x81Ÿ\""),
    Value(
        "win1252_control_lower_hex", [](TJsonWriter& AWriter) { AWriter.StringWin1252("\x1e"); },
        "\"\\u001e\""),
    Value(
        "hex_upper",
        [](TJsonWriter& AWriter) { AWriter.StringHex(std::string("\x00\xAB\xff\x10", 4)); },
        "\"00ABFF10\""),
    Value(
        "hex_empty", [](TJsonWriter& AWriter) { AWriter.StringHex(""); }, "\"\""),
    // Integers, Booleans, null
    Value(
        "int_zero", [](TJsonWriter& AWriter) { AWriter.Int(0); }, "0"),
    Value(
        "int_negative", [](TJsonWriter& AWriter) { AWriter.Int(-42); }, "-42"),
    Value(
        "int64_min", [](TJsonWriter& AWriter) { AWriter.Int(std::numeric_limits<int64_t>::min()); },
        "-9223372036854775808"),
    Value(
        "int64_max", [](TJsonWriter& AWriter) { AWriter.Int(std::numeric_limits<int64_t>::max()); },
        "9223372036854775807"),
    Value(
        "bools_and_null",
        [](TJsonWriter& AWriter) {
          // Three values in one callback check the commas between them as well: the whole text is
          // [1,true,false,null,2].
          AWriter.Bool(true);
          AWriter.Bool(false);
          AWriter.Null();
        },
        "true,false,null"),
    // Doubles
    Dbl("double_ten", 10, "10.0"),
    Dbl("double_zero", 0, "0.0"),
    Dbl("double_negative_zero", -0.0, "0.0"),
    Dbl("double_half", 0.5, "0.5"),
    Dbl("double_negative", -1.5, "-1.5"),
    Dbl("double_1e20", 1e20, "1E20"),
    Dbl("double_tenth", 0.1, "0.10000000000000001"),
    Dbl("double_float_tenth", static_cast<double>(0.1f), "0.10000000149011612"),
    // 1e-5 is not exact in binary: its 17th significant digit shows.
    Dbl("double_1e_minus_5", 1e-5, "1.0000000000000001E-5"),
    Dbl("double_scientific_small", 7.62939453125e-6, "7.62939453125E-6"),
    Dbl("double_negative_scientific_small", -9.5367431640625e-7, "-9.5367431640625E-7"),
    Dbl("double_smallest_fixed", 0.0001, "0.0001"),
    Dbl("double_fixed_small_digits", 0.000244140625, "0.000244140625"),
    Dbl("double_fixed_mixed", 1234.5, "1234.5"),
    Dbl("double_18_digits", 123456789012345678.0, "1.2345678901234568E17"),
    Dbl("double_17_digits_fixed", 12345678901234568.0, "12345678901234568.0"),
    Dbl("double_1e16_fixed", 1e16, "10000000000000000.0"),
    Dbl("double_1e17_scientific", 1e17, "1E17"),
    // These doubles lie just below the power of ten and reach it only once rounded to 17
    // digits: the exponent must be the rounded one.
    Dbl("double_rounds_up_to_1e_minus_14", 1e-14, "1E-14"),
    Dbl("double_rounds_up_to_1e98", 1e98, "1E98"),
    Dbl("double_max", std::numeric_limits<double>::max(), "1.7976931348623157E308"),
    Dbl("double_denormal_min", std::numeric_limits<double>::denorm_min(),
        "4.9406564584124654E-324"),
    Dbl("double_pi", 3.141592653589793, "3.1415926535897931"),
    Dbl("double_nan", std::numeric_limits<double>::quiet_NaN(), "\"NaN\""),
    Dbl("double_minus_nan", -std::numeric_limits<double>::quiet_NaN(), "\"NaN\""),
    Dbl("double_infinity", std::numeric_limits<double>::infinity(), "\"Infinity\""),
    Dbl("double_minus_infinity", -std::numeric_limits<double>::infinity(), "\"-Infinity\""),
    // Nesting and commas
    {"empty_containers",
     [](TJsonWriter& AWriter) {
       // An opening bracket leaves no comma due and a closing one does, even when nothing was
       // written between them; hence the comma after {} and none before it.
       AWriter.BeginArray();
       AWriter.BeginObject();
       AWriter.EndObject();
       AWriter.BeginArray();
       AWriter.EndArray();
       AWriter.EndArray();
     },
     "[{},[]]"},
    {"rows_document",
     [](TJsonWriter& AWriter) {
       AWriter.BeginObject();
       AWriter.Key("success");
       AWriter.Bool(true);
       AWriter.Key("data");
       AWriter.BeginArray();
       // The second pass needs a comma before its object, and within each object one before NOME
       // but none between a key and its value.
       for (int id = 1; id <= 2; ++id) {
         AWriter.BeginObject();
         AWriter.Key("ID");
         AWriter.Int(id);
         AWriter.Key("NOME");
         AWriter.String("x");
         AWriter.EndObject();
       }
       AWriter.EndArray();
       AWriter.Key("rowCount");
       AWriter.Int(2);
       AWriter.EndObject();
     },
     R"({"success":true,"data":[{"ID":1,"NOME":"x"},{"ID":2,"NOME":"x"}],"rowCount":2})"},
    {"repeated_and_escaped_keys",
     [](TJsonWriter& AWriter) {
       AWriter.BeginObject();
       AWriter.Key("a/b");
       AWriter.Null();
       // The same key twice in one object is written twice: the writer neither merges nor refuses
       // duplicates.
       AWriter.Key("a/b");
       AWriter.BeginObject();
       AWriter.Key("\"");
       AWriter.Double(1);
       AWriter.EndObject();
       AWriter.EndObject();
     },
     R"({"a\/b":null,"a\/b":{"\"":1.0}})"},
    {"raw_keys_as_key_writes_them",
     [](TJsonWriter& AWriter) {
       // The prepared text holds no comma. The same string is used as the first member and as the
       // third, and only the third gets one, so RawKey must add it.
       const std::string slash = KeyText("a/b");
       const std::string accent = KeyText("Ação");
       AWriter.BeginObject();
       AWriter.RawKey(slash);
       AWriter.Int(1);
       AWriter.RawKey(accent);
       AWriter.BeginArray();
       AWriter.EndArray();
       AWriter.RawKey(slash);
       AWriter.Null();
       AWriter.EndObject();
     },
     R"({"a\/b":1,"Ação":[],"a\/b":null})"},
};

// Test names in listings show the row, not the row's bytes.
void PrintTo(const TWriterCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class TJsonWriterTest : public testing::TestWithParam<TWriterCase> {};

TEST_P(TJsonWriterTest, WritesTheTextForm) {
  std::string out;
  TJsonWriter writer(out);
  GetParam().Write(writer);
  EXPECT_EQ(out, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TJsonWriterTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TWriterCase>& AInfo) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // needs each name to be unique, so the row names must keep to that.
                           return std::string(AInfo.param.Name);
                         });

TEST(JsonWriterTest, AppendsToWhatTheBufferHolds) {
  std::string out = "prefix";
  TJsonWriter writer(out);
  // A new writer has no comma due, whatever the buffer already holds, so none appears between
  // prefix and the bracket.
  writer.BeginArray();
  writer.String("a");
  writer.EndArray();
  EXPECT_EQ(out, "prefix[\"a\"]");
  // Compares addresses, not contents: Out must give back the caller's own string.
  EXPECT_EQ(&writer.Out(), &out);
}

// Each write, after "[1" so that its comma counts: it fits a limit of exactly its end, and one
// byte less refuses it whole, before anything of it is in the buffer.
TEST(JsonWriterTest, ALimitRefusesTheWriteThatWouldPassIt) {
  // The key rows write a key inside an array, which is not valid JSON; that works because the
  // writer does not check nesting, and only the sizes matter here.
  const struct {
    const char* Name;
    std::function<void(TJsonWriter&)> Write;
  } cases[] = {
      {"controls_six_bytes_each", [](TJsonWriter& AW) { AW.String(std::string(1000, '\x01')); }},
      {"escapes", [](TJsonWriter& AW) { AW.String("a/b\"c\n"); }},
      {"win1252_to_utf8", [](TJsonWriter& AW) { AW.StringWin1252("\x80\xE7\x01 x"); }},
      {"parts",
       [](TJsonWriter& AW) {
         // 300 control bytes become 1800 and \x80 becomes the three bytes of the euro sign. With
         // [1, the comma and two quotes the whole is 1808 bytes, so at a limit of 1807 it is
         // EndString that throws.
         AW.BeginString();
         AW.StringPartWin1252(std::string(300, '\x02'));
         AW.StringPartWin1252("\x80");
         AW.EndString();
       }},
      {"hex", [](TJsonWriter& AW) { AW.StringHex("\x01\xFF"); }},
      {"int", [](TJsonWriter& AW) { AW.Int(-12345); }},
      {"double", [](TJsonWriter& AW) { AW.Double(0.1); }},
      {"bool", [](TJsonWriter& AW) { AW.Bool(false); }},
      {"null", [](TJsonWriter& AW) { AW.Null(); }},
      {"key", [](TJsonWriter& AW) { AW.Key("k\x01"); }},
      {"raw_key", [](TJsonWriter& AW) { AW.RawKey(KeyText("k")); }},
      {"object", [](TJsonWriter& AW) { AW.BeginObject(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A first run without a limit gives the exact size at which the write ends. The array stays
    // open, so nothing follows the write under test.
    std::string whole;
    TJsonWriter free(whole);
    free.BeginArray();
    free.Int(1);
    c.Write(free);

    // For null the whole is [1,null, 7 bytes: a limit of 7 takes it, a limit of 6 must refuse it.
    for (const std::size_t limit : {whole.size(), whole.size() - 1}) {
      std::string out;
      TJsonWriter writer(out);
      writer.SetLimit(limit);
      writer.BeginArray();
      writer.Int(1);
      if (limit == whole.size()) {
        c.Write(writer);
        EXPECT_EQ(out, whole);
        continue;
      }
      try {
        c.Write(writer);
        // ADD_FAILURE records the failure without leaving the test, so the buffer is still checked
        // below.
        ADD_FAILURE() << "no failure at a limit of " << limit;
      } catch (const TFailure& e) {
        EXPECT_EQ(e.Cause(), TFailureCause::TooLarge);
      }
      // Parts are checked one by one: those that fit stay, here all but the closing quote.
      if (std::string_view(c.Name) == "parts") {
        EXPECT_EQ(out, whole.substr(0, whole.size() - 1));
      } else {
        // The comma belongs to the refused write: had it been appended before the check, the
        // buffer would hold [1, instead.
        EXPECT_EQ(out, "[1");
      }
    }
  }
}

// Growing copies the text while the old buffer is still held: under a limit that must never
// happen once the text is past half of it, or the two would hold up to twice the limit.
TEST(JsonWriterTest, UnderALimitTheBufferNeverGrowsPastHalfOfIt) {
  constexpr std::size_t kLimit = 10u << 20;
  std::string out;
  TJsonWriter writer(out);
  writer.SetLimit(kLimit);
  writer.BeginArray();
  std::size_t capacity = out.capacity();
  try {
    // Each string takes 30003 bytes: 5000 control bytes at six each, two quotes and a comma. A
    // thousand of them come to about three times the limit, so the writer has to throw before the
    // loop ends.
    for (int i = 0; i < 1000; ++i) {
      // Taken before the write, because this is the text that a reallocation during the write has
      // to copy.
      const std::size_t size = out.size();
      writer.String(std::string(5000, '\x01'));
      if (out.capacity() != capacity) {
        EXPECT_LE(size, kLimit / 2) << "grew from " << capacity << " to " << out.capacity();
        capacity = out.capacity();
      }
    }
    ADD_FAILURE() << "the limit never stopped the writer";
  } catch (const TFailure& e) {
    EXPECT_EQ(e.Cause(), TFailureCause::TooLarge);
  }
  EXPECT_LE(out.size(), kLimit);
  // The writer must not stop early either. After 349 strings the buffer holds 10471047 bytes of
  // 10485760, and another 30003 would not fit.
  EXPECT_GT(out.size() + 30003, kLimit);
}

TEST(JsonWriterTest, AppendJsonDoubleStandsAlone) {
  std::string out = "x=";
  AppendJsonDouble(out, 2.0);
  // With no writer there is no comma state, so the second value follows the first directly; NaN
  // keeps its quotes.
  AppendJsonDouble(out, std::nan(""));
  EXPECT_EQ(out, "x=2.0\"NaN\"");
}

// A double's text in this system's form and to_chars's 17-digit scientific form, both brought to
// significant digits without trailing zeros and the exponent of the first.
std::pair<std::string, int> Canonical(std::string_view AText) {
  // For 1234.5 the digits are 12345 and the point comes after 4 of them, so the exponent is 0 + 4
  // - 1 - 0 = 3. to_chars gives 1.2345000000000000e+03, which ends as the same 12345 and 3.
  std::string digits;
  int exponent = 0;
  int point = -1;
  // The sign is dropped here, so the caller has to compare it separately.
  std::size_t i = AText.starts_with('-') ? 1 : 0;
  for (; i < AText.size() && AText[i] != 'E' && AText[i] != 'e'; ++i) {
    if (AText[i] == '.') {
      point = static_cast<int>(digits.size());
    } else {
      digits.push_back(AText[i]);
    }
  }
  if (i < AText.size()) exponent = std::stoi(std::string(AText.substr(i + 1)));
  // Without a point, as in 1E17, it counts as standing after the last digit.
  if (point < 0) point = static_cast<int>(digits.size());
  // The text must have a digit other than 0, or substr below would throw. Leading zeros lower the
  // exponent: 0.0001 gives digits 00001, point 1 and first 4, so 1 - 1 - 4 = -4.
  const std::size_t first = digits.find_first_not_of('0');
  exponent += point - 1 - static_cast<int>(first);
  digits = digits.substr(first);
  digits.erase(digits.find_last_not_of('0') + 1);
  return {digits, exponent};
}

// Most doubles are written by exact integer arithmetic rather than through to_chars: both must
// give the same 17 significant digits, ties included (half to even), and the same exponent.
TEST(JsonWriterTest, DoublesHaveTheDigitsOfToChars) {
  // For the ties, 1 + 1/131072 is 1.00000762939453125 and rounds down to the even 2, while 1 +
  // 3/131072 is 1.00002288818359375 and rounds up to the even 8.
  std::vector<double> values = {
      1e-6, 9.9999999999999995e-7, 1.0000000000000002e-6, 1e16, 9007199254740991.0,
      9007199254740992.0, 9007199254740993.0, 99999999999999984.0, 1e17, 0.99999999999999989,
      // Exact ties at the 17th digit: m / 2^17 has 18 significant digits, the last a 5.
      1.0 + 1.0 / 131072, 1.0 + 3.0 / 131072, 7.0 + 5.0 / 131072, 9.0 + 131071.0 / 131072};
  // The fixed seed makes the generator give the same sequence on each run, so a failure can be
  // repeated.
  std::mt19937_64 random(20241215);
  for (int i = 0; i < 200000; ++i) {
    // Any bit pattern, decimals as NUMERIC columns give them, and values near powers of ten.
    uint64_t bits = random();
    double any = 0;
    std::memcpy(&any, &bits, sizeof any);
    // Zero has no first significant digit, and NaN and the infinities have no digits, so Canonical
    // could not take them.
    if (std::isfinite(any) && any != 0) values.push_back(any);
    // Below 2^53, so the conversion to double is exact; the division then places the decimal
    // point, as in 12345 / 10^2 = 123.45.
    const auto scaled = static_cast<double>(static_cast<int64_t>(random() % 2000000000000000));
    values.push_back(scaled / std::pow(10.0, static_cast<double>(random() % 12)));
    // Exponents from -10 to 19 span both changes between fixed and scientific form, below 0.0001
    // and at 1e17.
    const double power = std::pow(10.0, static_cast<double>(random() % 30) - 10);
    values.push_back(std::nextafter(power, random() % 2 == 0 ? 0.0 : 1e300));
  }
  for (const double value : values) {
    std::string ours;
    AppendJsonDouble(ours, value);
    char text[32];
    // A precision of 16 counts the digits after the point, which makes 17 with the one before it.
    // to_chars writes no terminating zero, so the text is bounded by end.
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 16).ptr;
    // ASSERT stops at the first difference instead of reporting what could be hundreds of
    // thousands.
    ASSERT_EQ(Canonical(ours), Canonical(std::string_view(text, end - text)))
        << ours << " for " << std::string_view(text, end - text);
    ASSERT_EQ(ours.starts_with('-'), value < 0) << ours;
  }
}

}  // namespace
}  // namespace vantiso
