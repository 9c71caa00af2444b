#include "platform/firebird/fb_row.h"

#include <firebird/Interface.h>

#include <array>
#include <cmath>

namespace vantiso {

namespace {

// Exact powers of ten; dividing by them gives the correctly rounded double of a scaled integer
// (500 at scale -2 is exactly 5.0, 10 at scale -2 the double nearest 0.1).
constexpr std::array<double, 19> kPowersOfTen = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                                 1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                                 1e14, 1e15, 1e16, 1e17, 1e18};

double PowerOfTen(int AExponent) {
  return AExponent < static_cast<int>(kPowersOfTen.size()) ? kPowersOfTen[AExponent]
                                                           : std::pow(10.0, AExponent);
}

}  // namespace

void DecodeFbDate(int32_t ADays, TFbDateTime& AOut) {
  // Days from 0000-03-01 in eras of 400 years (146,097 days): with the year starting in March,
  // the leap day falls at the end of it. 1858-11-17 is day 678,881 of that count.
  const int64_t days = static_cast<int64_t>(ADays) + 678881;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;  // [0, 146096]
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // [0, 399]
  const int64_t dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);  // [0, 365]
  const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;            // [0, 11]
  AOut.Day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  AOut.Month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  AOut.Year = static_cast<int>(yearOfEra + era * 400 + (AOut.Month <= 2 ? 1 : 0));
}

int32_t EncodeFbDate(int AYear, int AMonth, int ADay) {
  // The count DecodeFbDate starts from, the year taken from March on.
  const int64_t year = AYear - (AMonth <= 2 ? 1 : 0);
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;                           // [0, 399]
  const int64_t monthFromMarch = AMonth > 2 ? AMonth - 3 : AMonth + 9;  // [0, 11]
  const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + ADay - 1;  // [0, 365]
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<int32_t>(era * 146097 + dayOfEra - 678881);
}

void DecodeFbTime(uint32_t ATime, TFbDateTime& AOut) {
  constexpr uint32_t kPerSecond = 10000;  // ISC_TIME_SECONDS_PRECISION
  const uint32_t seconds = ATime / kPerSecond;
  AOut.Hour = static_cast<int>(seconds / 3600);
  AOut.Minute = static_cast<int>(seconds / 60 % 60);
  AOut.Second = static_cast<int>(seconds % 60);
}

double TFbRowView::Double(int AIndex) const {
  const TFbFieldLayout& field = FFields[AIndex];
  double value = 0;
  switch (field.Storage) {
    case TFbStorage::Int16:
      value = Load<int16_t>(field.Offset);
      break;
    case TFbStorage::Int32:
      value = Load<int32_t>(field.Offset);
      break;
    case TFbStorage::Int64:
      value = static_cast<double>(Load<int64_t>(field.Offset));
      break;
    case TFbStorage::Float:
      return Load<float>(field.Offset);
    default:
      return Load<double>(field.Offset);
  }
  if (field.Scale < 0) return value / PowerOfTen(-field.Scale);
  if (field.Scale > 0) return value * PowerOfTen(field.Scale);
  return value;
}

TFbDateTime TFbRowView::DateTime(int AIndex) const {
  const TFbFieldLayout& field = FFields[AIndex];
  TFbDateTime result;
  switch (field.Storage) {
    case TFbStorage::Date:
      DecodeFbDate(Load<ISC_DATE>(field.Offset), result);
      break;
    case TFbStorage::Time:
      DecodeFbTime(Load<ISC_TIME>(field.Offset), result);
      break;
    default: {
      const auto stamp = Load<ISC_TIMESTAMP>(field.Offset);
      DecodeFbDate(stamp.timestamp_date, result);
      DecodeFbTime(stamp.timestamp_time, result);
      break;
    }
  }
  return result;
}

}  // namespace vantiso
