// A point in time as a page writes it in a request's values, and that instant as this machine's
// local date and time in Firebird's encoding: what a DATE, TIME or TIMESTAMP marker is bound to
// (TFbInputMessage). An instant is written as JSON.stringify writes a JavaScript Date
// ("2026-01-05T08:30:00.000Z") or as ISO 8601's extended date and time with its offset from UTC:
// "YYYY-MM-DDThh:mm", then optionally ":ss" and a fraction of a second of any number of digits,
// then "Z" or "+hh:mm"/"-hh:mm" ("2026-01-05T08:30:00-03:00", "2026-01-05T08:30:00.5+01:00"; a
// lower-case "t" or "z" as RFC 3339 allows). Any other text (a date alone, a time without an
// offset, "05.01.2026", a leap second, "24:00") is no instant and stays text, for the server's own
// conversions. Pure functions; safe from any thread (the local time is read with the operating
// system's thread-safe call).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantiso::fb {

struct TFbInstant {
  int64_t Seconds = 0;    // since 1970-01-01 00:00:00 UTC
  uint32_t Fraction = 0;  // ten-thousandths of a second, as Firebird keeps them; the rest dropped
  bool operator==(const TFbInstant&) const = default;
};

// The instant AText names, or nothing when AText is not in one of the forms above (or names a day
// that does not exist, such as 2025-02-29).
std::optional<TFbInstant> ParseIsoInstant(std::string_view AText);

// An instant as this machine's clock read it then: the zone's offset at that instant, so a
// daylight-saving change between now and then is accounted for.
struct TFbLocalStamp {
  int32_t Date = 0;   // Firebird's day count (EncodeFbDate)
  uint32_t Time = 0;  // time of day in ten-thousandths of a second
  bool operator==(const TFbLocalStamp&) const = default;
};

// Nothing when the local date falls outside the years 1 to 9999 Firebird keeps, or the operating
// system cannot convert the instant (Windows converts none before 1970).
std::optional<TFbLocalStamp> LocalStampOf(const TFbInstant& AInstant);

}  // namespace vantiso::fb
