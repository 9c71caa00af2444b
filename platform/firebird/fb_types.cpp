#include "platform/firebird/fb_types.h"

#include <firebird/Interface.h>

namespace vantiso::fb {

std::optional<TFbFetchType> FetchTypeOf(unsigned ADescribedType) {
  switch (ADescribedType) {
    case kSqlInt128:
    case kSqlDecFloat16:
    case kSqlDecFloat34:
      return TFbFetchType{SQL_DOUBLE, sizeof(double)};
    case kSqlTimestampTz:
    case kSqlTimestampTzEx:
      return TFbFetchType{SQL_TIMESTAMP, sizeof(ISC_TIMESTAMP)};
    case kSqlTimeTz:
    case kSqlTimeTzEx:
      return TFbFetchType{SQL_TYPE_TIME, sizeof(ISC_TIME)};
    default:
      return std::nullopt;
  }
}

std::optional<TFbFieldClass> ClassifyColumn(const TFbDescribedColumn& AColumn) {
  using K = TFbFieldKind;
  using S = TFbStorage;
  switch (AColumn.Type) {
    case SQL_TEXT:
      return TFbFieldClass{AColumn.CharSet == kCharsetOctets ? K::Octets : K::Text, S::FixedText};
    case SQL_VARYING:
      return TFbFieldClass{AColumn.CharSet == kCharsetOctets ? K::Octets : K::Text, S::VarText};
    case SQL_BLOB:
      return TFbFieldClass{AColumn.SubType == isc_blob_text ? K::Memo : K::Binary, S::Blob};
    case SQL_SHORT:
      return TFbFieldClass{AColumn.Scale == 0 ? K::Int32 : K::Double, S::Int16};
    case SQL_LONG:
      return TFbFieldClass{AColumn.Scale == 0 ? K::Int32 : K::Double, S::Int32};
    case SQL_INT64:
      return TFbFieldClass{AColumn.Scale == 0 ? K::Int64 : K::Double, S::Int64};
    case SQL_FLOAT:
      return TFbFieldClass{K::Double, S::Float};
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return TFbFieldClass{K::Double, S::Double};
    case SQL_BOOLEAN:
      return TFbFieldClass{K::Boolean, S::Boolean};
    case SQL_TYPE_DATE:
      return TFbFieldClass{K::Date, S::Date};
    case SQL_TYPE_TIME:
      return TFbFieldClass{K::Time, S::Time};
    case SQL_TIMESTAMP:
      return TFbFieldClass{K::Timestamp, S::Timestamp};
    case SQL_ARRAY:
    case SQL_NULL:
      return TFbFieldClass{K::Other, S::Other};
    default:
      return std::nullopt;
  }
}

}  // namespace vantiso::fb
