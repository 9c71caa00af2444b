#include "platform/firebird/fb_row.h"

#include <firebird/Interface.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/firebird/fb_client.h"

namespace vantiso {
namespace {

// The row encoder decodes dates and times by arithmetic, and dates bound to markers are encoded
// the same way; the client library's decoding is the reference, over every day Firebird can hold
// and times across the day.
TEST(FbDateTimeTest, DecodesAsTheClientLibraryDoes) {
  Firebird::IUtil* util = nullptr;
  try {
    util = fb::FbClient().Util();
  } catch (const TFailure& failure) {
    GTEST_SKIP() << failure.Message();
  }
  struct TCase {
    unsigned Year, Month, Day;
  };
  for (const TCase c :
       {TCase{1, 1, 1}, TCase{1858, 11, 17}, TCase{1899, 12, 30}, TCase{1900, 2, 28},
        TCase{2000, 2, 29}, TCase{2024, 2, 29}, TCase{9999, 12, 31}}) {
    TFbDateTime decoded;
    DecodeFbDate(util->encodeDate(c.Year, c.Month, c.Day), decoded);
    EXPECT_EQ(decoded.Year, static_cast<int>(c.Year)) << c.Year << "-" << c.Month << "-" << c.Day;
    EXPECT_EQ(decoded.Month, static_cast<int>(c.Month)) << c.Year << "-" << c.Month;
    EXPECT_EQ(decoded.Day, static_cast<int>(c.Day)) << c.Year << "-" << c.Month << "-" << c.Day;
  }
  const ISC_DATE first = util->encodeDate(1, 1, 1);
  const ISC_DATE last = util->encodeDate(9999, 12, 31);
  for (ISC_DATE day = first; day <= last; ++day) {
    unsigned year = 0, month = 0, dayOfMonth = 0;
    util->decodeDate(day, &year, &month, &dayOfMonth);
    TFbDateTime decoded;
    DecodeFbDate(day, decoded);
    ASSERT_EQ(decoded.Year * 10000 + decoded.Month * 100 + decoded.Day,
              static_cast<int>(year * 10000 + month * 100 + dayOfMonth))
        << "day " << day;
    ASSERT_EQ(EncodeFbDate(decoded.Year, decoded.Month, decoded.Day), day);
  }
  // Every second of the day, with fractions that are dropped, never rounded up.
  for (ISC_TIME time = 0; time < 24u * 3600 * 10000; time += 9973) {
    for (const ISC_TIME fraction : {0u, 9999u}) {
      const ISC_TIME value = time - time % 10000 + fraction;
      unsigned hours = 0, minutes = 0, seconds = 0, fractions = 0;
      util->decodeTime(value, &hours, &minutes, &seconds, &fractions);
      TFbDateTime decoded;
      DecodeFbTime(value, decoded);
      ASSERT_EQ(decoded.Hour * 10000 + decoded.Minute * 100 + decoded.Second,
                static_cast<int>(hours * 10000 + minutes * 100 + seconds))
          << "time " << value;
    }
  }
}

// Text as the row buffer holds it, at an offset the server's alignment would not use: only a
// Text CHAR loses its trailing blanks (they pad it to the declared length); the bytes of
// OCTETS and of VARCHAR are the value itself, and a VARCHAR never reads past its declared length.
TEST(FbRowViewTest, TextBytesAreReadInPlace) {
  struct TCase {
    const char* Name;
    TFbFieldKind Kind;
    TFbStorage Storage;
    uint16_t VarLength;  // the VARCHAR's length prefix
    std::string_view Stored;
    std::string_view Expected;
  };
  const TCase cases[] = {
      {"char_trimmed", TFbFieldKind::Text, TFbStorage::FixedText, 0, "ab  ", "ab"},
      {"char_all_blank", TFbFieldKind::Text, TFbStorage::FixedText, 0, "    ", ""},
      {"char_leading_blank_kept", TFbFieldKind::Text, TFbStorage::FixedText, 0, " x  ", " x"},
      {"octets_blanks_kept", TFbFieldKind::Octets, TFbStorage::FixedText, 0, "ab  ", "ab  "},
      {"varchar_blanks_kept", TFbFieldKind::Text, TFbStorage::VarText, 4, "ab  ", "ab  "},
      {"varchar_shorter", TFbFieldKind::Text, TFbStorage::VarText, 1, "abcd", "a"},
      {"varchar_length_past_declared", TFbFieldKind::Text, TFbStorage::VarText, 9, "abcd", "abcd"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<unsigned char> buffer(3 + sizeof(uint16_t) + c.Stored.size(), 0xEE);
    TFbFieldLayout layout;
    layout.Kind = c.Kind;
    layout.Storage = c.Storage;
    layout.Length = static_cast<unsigned>(c.Stored.size());
    layout.NullOffset = 0;
    layout.Offset = 3;
    unsigned data = layout.Offset;
    if (c.Storage == TFbStorage::VarText) {
      std::memcpy(buffer.data() + data, &c.VarLength, sizeof c.VarLength);
      data += sizeof c.VarLength;
    }
    std::memcpy(buffer.data() + data, c.Stored.data(), c.Stored.size());
    buffer[0] = buffer[1] = 0;  // not null
    const TFbRowView row(buffer.data(), &layout, 1);
    EXPECT_FALSE(row.IsNull(0));
    EXPECT_EQ(row.Bytes(0), c.Expected);
  }
}

}  // namespace
}  // namespace vantiso
