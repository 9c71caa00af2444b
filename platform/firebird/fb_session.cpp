/*
 * Writes this machine's offset from UTC at a given moment by breaking the moment into local and
 * UTC calendar fields, counting both back into seconds as if they were UTC, and taking the
 * difference.
 */
#include "platform/firebird/fb_session.h"

#include <cstdio>
#include <cstdlib>

namespace vantiso::fb {
namespace {

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
long long DaysFromCivil(long long AYear, unsigned AMonth, unsigned ADay) {
  // The year starts in March here, so a leap day comes last: January 2000 counts to 1999.
  AYear -= AMonth <= 2;
  const long long era = (AYear >= 0 ? AYear : AYear - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(AYear - era * 400);
  const unsigned dayOfYear = (153 * (AMonth + (AMonth > 2 ? -3 : 9)) + 2) / 5 + ADay - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

long long SecondsOf(const std::tm& ATime) {
  return DaysFromCivil(ATime.tm_year + 1900LL, static_cast<unsigned>(ATime.tm_mon + 1),
                       static_cast<unsigned>(ATime.tm_mday)) *
             86400 +
         ATime.tm_hour * 3600LL + ATime.tm_min * 60LL + ATime.tm_sec;
}

}  // namespace

std::string UtcOffsetText(std::time_t ATime) {
  std::tm local{};
  std::tm utc{};
#ifdef _WIN32
  localtime_s(&local, &ATime);
  gmtime_s(&utc, &ATime);
#else
  localtime_r(&ATime, &local);
  gmtime_r(&ATime, &utc);
#endif
  // Offsets lie within a day: -12:00 to +14:00.
  const int minutes = static_cast<int>((SecondsOf(local) - SecondsOf(utc)) / 60 % 1440);
  char text[16];
  // The sign is printed apart, as / and % would carry it into both parts: -210 minutes gives
  // -03:30.
  std::snprintf(text, sizeof text, "%c%02d:%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                std::abs(minutes) % 60);
  return text;
}

}  // namespace vantiso::fb
