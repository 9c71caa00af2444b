#include "platform/firebird/fb_instant.h"

#include <ctime>
#include <limits>

#include "platform/firebird/fb_row.h"
#include "platform/os/system.h"

namespace vantiso::fb {

namespace {

constexpr uint32_t kPerSecond = 10000;  // Firebird's fractions of a second
// 1970-01-01 as Firebird counts days (from 1858-11-17).
constexpr int64_t kUnixEpochDay = 40587;

// Reads the text one character at a time; every step fails once a character is not the one
// wanted, and so does everything after it.
class TReader {
 public:
  explicit TReader(std::string_view AText) : FText(AText) {}

  bool AtEnd() const { return FAt == FText.size(); }
  char Peek() const { return AtEnd() ? '\0' : FText[FAt]; }
  bool Take(char A) {
    if (Peek() != A) return false;
    ++FAt;
    return true;
  }
  bool TakeEither(char A, char B) { return Take(A) || Take(B); }
  bool IsDigit() const { return Peek() >= '0' && Peek() <= '9'; }
  // Exactly ACount digits as a number no larger than AMost.
  bool Number(int ACount, int AMost, int& AValue) {
    AValue = 0;
    for (int i = 0; i < ACount; ++i) {
      if (!IsDigit()) return false;
      AValue = AValue * 10 + (FText[FAt++] - '0');
    }
    return AValue <= AMost;
  }
  // One digit or more, the first four as ten-thousandths of a second, the rest dropped.
  bool Fraction(uint32_t& AValue) {
    if (!IsDigit()) return false;
    AValue = 0;
    for (uint32_t unit = kPerSecond / 10; IsDigit(); ++FAt, unit /= 10) {
      AValue += static_cast<uint32_t>(FText[FAt] - '0') * unit;
    }
    return true;
  }

 private:
  std::string_view FText;
  std::size_t FAt = 0;
};

bool IsLeapYear(int AYear) { return AYear % 4 == 0 && (AYear % 100 != 0 || AYear % 400 == 0); }

int DaysInMonth(int AYear, int AMonth) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return AMonth == 2 && IsLeapYear(AYear) ? 29 : kDays[AMonth - 1];
}

}  // namespace

std::optional<TFbInstant> ParseIsoInstant(std::string_view AText) {
  TReader in(AText);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint32_t fraction = 0;
  if (!in.Number(4, 9999, year) || !in.Take('-') || !in.Number(2, 12, month) || month == 0 ||
      !in.Take('-') || !in.Number(2, 31, day) || day == 0 || day > DaysInMonth(year, month)) {
    return std::nullopt;
  }
  if (!in.TakeEither('T', 't') || !in.Number(2, 23, hour) || !in.Take(':') ||
      !in.Number(2, 59, minute)) {
    return std::nullopt;
  }
  if (in.Take(':')) {
    if (!in.Number(2, 59, second)) return std::nullopt;
    if (in.Take('.') && !in.Fraction(fraction)) return std::nullopt;
  }
  int offsetMinutes = 0;
  if (!in.TakeEither('Z', 'z')) {
    const bool west = in.Peek() == '-';
    if (!in.TakeEither('+', '-')) return std::nullopt;
    int offsetHours = 0;
    if (!in.Number(2, 23, offsetHours) || !in.Take(':') || !in.Number(2, 59, offsetMinutes)) {
      return std::nullopt;
    }
    offsetMinutes += offsetHours * 60;
    if (west) offsetMinutes = -offsetMinutes;
  }
  if (!in.AtEnd()) return std::nullopt;

  const int64_t days = EncodeFbDate(year, month, day) - kUnixEpochDay;
  const int64_t seconds =
      days * 86400 + hour * 3600 + minute * 60 + second - int64_t{offsetMinutes} * 60;
  return TFbInstant{seconds, fraction};
}

std::optional<TFbLocalStamp> LocalStampOf(const TFbInstant& AInstant) {
  if constexpr (sizeof(std::time_t) < sizeof(int64_t)) {
    if (AInstant.Seconds < std::numeric_limits<std::time_t>::min() ||
        AInstant.Seconds > std::numeric_limits<std::time_t>::max()) {
      return std::nullopt;
    }
  }
  const std::tm local = LocalTime(static_cast<std::time_t>(AInstant.Seconds));
  // An instant the system cannot convert leaves the fields zero (LocalTime's own start) or, on
  // Windows, sets them to -1: no day of a month is either.
  if (local.tm_mday < 1) return std::nullopt;
  const int year = local.tm_year + 1900;
  if (year < 1 || year > 9999) return std::nullopt;
  // A zone that counts leap seconds may say 60: the last moment of the minute is as near as
  // Firebird can hold it.
  const bool leapSecond = local.tm_sec > 59;
  const auto seconds = static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 +
                                             (leapSecond ? 59 : local.tm_sec));
  return TFbLocalStamp{EncodeFbDate(year, local.tm_mon + 1, local.tm_mday),
                       seconds * kPerSecond + (leapSecond ? kPerSecond - 1 : AInstant.Fraction)};
}

}  // namespace vantiso::fb
