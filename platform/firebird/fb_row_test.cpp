#include "platform/firebird/fb_row.h"

#include <firebird/Interface.h>
#include <gtest/gtest.h>

#include "platform/failure.h"
#include "platform/firebird/fb_client.h"

namespace vantiso {
namespace {

// The row encoder decodes dates and times by arithmetic; the client library's decoding is the
// reference, over every day Firebird can hold and times across the day.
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

}  // namespace
}  // namespace vantiso
