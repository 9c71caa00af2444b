#include "platform/firebird/fb_instant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/firebird/fb_row.h"
#include "testing/test_support.h"

namespace vantiso::fb {
namespace {

// JavaScript's Date as JSON writes it, and ISO 8601 with an offset: each names one instant, whose
// seconds since 1970 (UTC) `date -u -d … +%s` gives.
TEST(FbInstant, DatesWithAnOffsetNameTheirInstant) {
  const struct {
    const char* Text;
    int64_t Seconds;
    uint32_t Fraction;
  } cases[] = {
      {"2026-01-05T08:30:00.000Z", 1767601800, 0},  // JSON.stringify(new Date(...))
      {"2026-01-05T08:30:00Z", 1767601800, 0},
      {"2026-01-05T08:30Z", 1767601800, 0},
      {"2026-01-05t08:30:00z", 1767601800, 0},
      {"2026-01-05T08:30:00-03:00", 1767612600, 0},
      {"2026-01-05T08:30:00+01:00", 1767598200, 0},
      {"2026-01-05T08:30:00-00:00", 1767601800, 0},
      {"2026-01-05T08:30:00.5+01:00", 1767598200, 5000},
      {"2026-01-05T08:30:00.123456789Z", 1767601800, 1234},  // ten-thousandths kept, not rounded
      {"2026-01-05T08:30:00.999-03:00", 1767612600, 9990},
      // The offset moves the instant across midnight, and across the year.
      {"2026-01-05T23:30:00-03:00", 1767666600, 0},
      {"2026-01-05T04:30:00+14:00", 1767537000, 0},
      {"2026-01-05T08:30:00-12:00", 1767645000, 0},
      {"2026-01-01T00:30:00+01:00", 1767223800, 0},
      {"2024-02-29T12:00:00Z", 1709208000, 0},
      {"2000-02-29T00:00:00Z", 951782400, 0},
      {"1969-12-31T23:59:59.999Z", -1, 9990},
      {"0001-01-01T00:00:00Z", -62135596800, 0},
      {"9999-12-31T23:59:59Z", 253402300799, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseIsoInstant(c.Text), (TFbInstant{c.Seconds, c.Fraction})) << c.Text;
  }
}

// Whatever is not such an instant stays text, for the server's own conversions.
TEST(FbInstant, OtherTextsAreNoInstant) {
  for (const char* text : {
           "",
           "2026-01-05",                   // a date alone: the server's own
           "05.01.2026",                   // the server's own
           "14:05:00",                     // the server's own
           "2026-01-05T08:30:00",          // no offset: a local time, the server's own
           "2026-01-05 08:30:00",          // the server's own
           "2026-01-05 08:30:00Z",         // a blank for the "T"
           "2026-01-05T08:30:00 -03:00",   // a blank before the offset
           "2026-01-05T08:30:00+0100",     // ISO's basic offset
           "2026-01-05T08:30:00+01",       // offset without minutes
           "2026-01-05T08:30:00+24:00",    // no such offset
           "2026-01-05T08:30:00+01:60",    // no such offset
           "2026-01-05T08Z",               // no minutes
           "2026-01-05T8:30:00Z",          // one-digit hour
           "2026-1-05T08:30:00Z",          // one-digit month
           "+002026-01-05T08:30:00.000Z",  // JavaScript's years past 9999
           "-000001-01-05T08:30:00.000Z",  // and before year 0
           "2025-02-29T00:00:00Z",         // not a leap year
           "1900-02-29T00:00:00Z",         // nor a century not divisible by 400
           "2026-04-31T00:00:00Z",
           "2026-00-10T00:00:00Z",
           "2026-13-10T00:00:00Z",
           "2026-01-00T00:00:00Z",
           "2026-01-05T24:00:00Z",
           "2026-01-05T08:60:00Z",
           "2026-01-05T08:30:60Z",  // a leap second
           "2026-01-05T08:30:00.Z",
           "2026-01-05T08:30:00,5Z",
           "2026-01-05T08:30:00ZZ",
           "2026-01-05T08:30:00Z ",
           " 2026-01-05T08:30:00Z",
           "2026-01-05T08:30:00.000Z\n",
       }) {
    EXPECT_EQ(ParseIsoInstant(text), std::nullopt) << '"' << text << '"';
  }
}

#ifndef _WIN32
// The instant as this machine's clock showed it then: the zone's offset at that instant, so
// summer time counts for summer instants whatever the season now.
TEST(FbInstant, LocalStampIsThisMachinesClockAtThatInstant) {
  // -03:00; -02:00 in the summers up to 2019 (from 2018-11-04 to 2019-02-17 among them).
  const testing::TTimeZone zone("America/Sao_Paulo");
  auto stamp = [](int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond,
                  uint32_t AFraction) {
    return TFbLocalStamp{
        EncodeFbDate(AYear, AMonth, ADay),
        static_cast<uint32_t>(AHour * 3600 + AMinute * 60 + ASecond) * 10000 + AFraction};
  };
  const struct {
    const char* Text;
    std::optional<TFbLocalStamp> Local;
  } cases[] = {
      {"2026-01-05T08:30:00.250Z", stamp(2026, 1, 5, 5, 30, 0, 2500)},
      {"2026-01-05T08:30:00-03:00", stamp(2026, 1, 5, 8, 30, 0, 0)},
      {"2026-01-05T08:30:00+01:00", stamp(2026, 1, 5, 4, 30, 0, 0)},
      // Back across midnight, and across the year.
      {"2026-01-05T01:30:00.000Z", stamp(2026, 1, 4, 22, 30, 0, 0)},
      {"2026-01-01T01:00:00Z", stamp(2025, 12, 31, 22, 0, 0, 0)},
      {"2024-03-01T02:59:59Z", stamp(2024, 2, 29, 23, 59, 59, 0)},
      // Summer time by the instant's own date: the night the clocks went forward, and after.
      {"2018-11-04T02:30:00Z", stamp(2018, 11, 3, 23, 30, 0, 0)},
      {"2018-11-04T03:30:00Z", stamp(2018, 11, 4, 1, 30, 0, 0)},
      {"2018-12-01T12:00:00Z", stamp(2018, 12, 1, 10, 0, 0, 0)},
      {"2018-06-01T12:00:00Z", stamp(2018, 6, 1, 9, 0, 0, 0)},
      // Before year 1 here: Firebird keeps no such date.
      {"0001-01-01T00:00:00Z", std::nullopt},
      {"9999-12-31T23:59:59Z", stamp(9999, 12, 31, 20, 59, 59, 0)},
  };
  for (const auto& c : cases) {
    const std::optional<TFbInstant> instant = ParseIsoInstant(c.Text);
    ASSERT_TRUE(instant) << c.Text;
    EXPECT_EQ(LocalStampOf(*instant), c.Local) << c.Text;
  }
}
#endif

}  // namespace
}  // namespace vantiso::fb
