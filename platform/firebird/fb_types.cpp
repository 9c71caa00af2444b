/*
 * Translates Firebird's numeric type codes into a plain type to fetch a newer type in, a value
 * kind with its storage, a type name as SQL text, and a check of a declared type against a
 * described one. ClassifyColumn feeds FieldLayoutOf, and FetchTypeOf feeds DeclaredFitsDescribed
 * through AsBound. ClassifyColumn has no case for INT128, DECFLOAT or the zoned types, so a column
 * gets a class only once such a code has been replaced by the one from FetchTypeOf. The functions
 * keep no state.
 */
#include "platform/firebird/fb_types.h"

#include <firebird/Interface.h>

#include <string>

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
      // No value means that the type has no substitute here, not that it is unknown.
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
      // An integer with a scale is a fraction kept as a whole number: 12.34 arrives as 1234 with
      // scale -2. Its kind is then Double while its storage stays the integer's width, so a reader
      // must take the integer and apply the scale.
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
      // These are known codes without a kind of their own; an unlisted code gets no class at all
      // and so no layout.
      return TFbFieldClass{K::Other, S::Other};
    default:
      return std::nullopt;
  }
}

std::optional<TFbFieldLayout> FieldLayoutOf(const TFbDescribedColumn& AColumn, unsigned ALength,
                                            bool AConvertText) {
  const std::optional<TFbFieldClass> fieldClass = ClassifyColumn(AColumn);
  if (!fieldClass) return std::nullopt;
  TFbFieldLayout layout;
  layout.Kind = fieldClass->Kind;
  layout.Storage = fieldClass->Storage;
  layout.Scale = AColumn.Scale;
  layout.Length = ALength;
  // Octets columns are out through their kind, and character set NONE says nothing about how its
  // bytes are encoded.
  layout.Utf8 = (layout.Kind == TFbFieldKind::Text || layout.Kind == TFbFieldKind::Memo) &&
                !AConvertText && AColumn.CharSet != kCharsetNone;
  return layout;
}

namespace {

// An exact number's type: what its storage holds at most, as NUMERIC/DECIMAL digits; 0 for any
// other type.
int MostDigitsOf(unsigned AType) {
  // The most nines that fit: a 16-bit integer ends at 32767, so 9999 fits and 99999 does not.
  switch (AType) {
    case SQL_SHORT:
      return 4;
    case SQL_LONG:
      return 9;
    case SQL_INT64:
      return 18;
    case kSqlInt128:
      return 38;
    default:
      return 0;
  }
}

std::string Sized(const char* AName, unsigned ACharacters, unsigned ACharSet) {
  std::string text = std::string(AName) + "(" + std::to_string(ACharacters) + ")";
  if (ACharSet == kCharsetOctets) text += " CHARACTER SET OCTETS";
  return text;
}

// The type a session's binding delivers a later server's type in.
unsigned AsBound(unsigned AType) {
  const std::optional<TFbFetchType> fetch = FetchTypeOf(AType);
  return fetch ? fetch->Type : AType;
}

}  // namespace

std::string ColumnTypeText(const TFbColumnType& AType) {
  if (const int most = MostDigitsOf(AType.Type)) {
    // Sub-type 1 is NUMERIC and 2 is DECIMAL, so NUMERIC(9,0) keeps its name rather than turning
    // into INTEGER.
    if (AType.Scale == 0 && AType.SubType != 1 && AType.SubType != 2) {
      switch (AType.Type) {
        case SQL_SHORT:
          return "SMALLINT";
        case SQL_LONG:
          return "INTEGER";
        case SQL_INT64:
          return "BIGINT";
        default:
          return "INT128";
      }
    }
    // Without a recorded precision the storage's limit stands in: SQL_INT64 with scale -2 and
    // sub-type 1 gives NUMERIC(18,2). Firebird keeps the scale negative, hence the minus sign.
    const int precision = AType.Precision > 0 ? AType.Precision : most;
    return std::string(AType.SubType == 2 ? "DECIMAL(" : "NUMERIC(") + std::to_string(precision) +
           "," + std::to_string(-AType.Scale) + ")";
  }
  switch (AType.Type) {
    case SQL_TEXT:
      return Sized("CHAR", AType.Characters, AType.CharSet);
    case SQL_VARYING:
      return Sized("VARCHAR", AType.Characters, AType.CharSet);
    case SQL_BLOB:
      if (AType.SubType == isc_blob_text) return "BLOB SUB_TYPE TEXT";
      if (AType.SubType == 0) return "BLOB SUB_TYPE BINARY";
      return "BLOB SUB_TYPE " + std::to_string(AType.SubType);
    case SQL_FLOAT:
      return "FLOAT";
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return "DOUBLE PRECISION";
    case SQL_BOOLEAN:
      return "BOOLEAN";
    case SQL_TYPE_DATE:
      return "DATE";
    case SQL_TYPE_TIME:
      return "TIME";
    case SQL_TIMESTAMP:
      return "TIMESTAMP";
    case kSqlTimeTz:
    case kSqlTimeTzEx:
      return "TIME WITH TIME ZONE";
    case kSqlTimestampTz:
    case kSqlTimestampTzEx:
      return "TIMESTAMP WITH TIME ZONE";
    case kSqlDecFloat16:
      return "DECFLOAT(16)";
    case kSqlDecFloat34:
      return "DECFLOAT(34)";
    case SQL_ARRAY:
      return "ARRAY";
    case SQL_NULL:
      return "NULL";
    default:
      return "UNKNOWN(" + std::to_string(AType.Type) + ")";
  }
}

// Gives the most bytes one character can take, so ten UTF-8 characters need up to 40. A set that
// is not listed counts as one byte per character.
unsigned BytesPerCharacter(unsigned ACharSet) {
  switch (ACharSet) {
    case kCharsetUtf8:
    case 69:  // GB18030
      return 4;
    case kCharsetUnicodeFss:
      return 3;
    case 5:   // SJIS_0208
    case 6:   // EUCJ_0208
    case 44:  // KSC_5601
    case 56:  // GB_2312
    case 57:  // BIG_5
    case 67:  // GBK
    case 68:  // CP943C
      return 2;
    default:
      return 1;
  }
}

// The result names the storage alone: NUMERIC(9,2) and INTEGER both have code 8 in the catalogue,
// so scale and sub-type must be carried beside it.
std::optional<unsigned> MessageTypeOfCatalogue(int ACatalogueType) {
  // The codes of the language the engine compiles statements to (blr_short, blr_long…).
  switch (ACatalogueType) {
    case 7:
      return SQL_SHORT;
    case 8:
      return SQL_LONG;
    case 16:
      return SQL_INT64;
    case 26:
      return kSqlInt128;
    case 10:
      return SQL_FLOAT;
    case 27:
      return SQL_DOUBLE;
    case 11:
      return SQL_D_FLOAT;
    case 12:
      return SQL_TYPE_DATE;
    case 13:
      return SQL_TYPE_TIME;
    case 35:
      return SQL_TIMESTAMP;
    case 28:
      return kSqlTimeTz;
    case 29:
      return kSqlTimestampTz;
    case 14:
      return SQL_TEXT;
    case 37:
      return SQL_VARYING;
    case 261:
      return SQL_BLOB;
    case 23:
      return SQL_BOOLEAN;
    case 24:
      return kSqlDecFloat16;
    case 25:
      return kSqlDecFloat34;
    default:
      return std::nullopt;
  }
}

bool DeclaredFitsDescribed(const TFbColumnType& ADeclared, const TFbDescribedColumn& ADescribed) {
  // The declared side alone is translated: a declared INT128 fits a described double, but not the
  // other way round. Equal codes pass first, so a type delivered unbound fits as well.
  if (ADeclared.Type != ADescribed.Type && AsBound(ADeclared.Type) != ADescribed.Type) {
    return false;
  }
  // A later server's exact number bound as a double has no scale left to compare.
  if (MostDigitsOf(ADeclared.Type) != 0 && MostDigitsOf(ADescribed.Type) != 0) {
    return ADeclared.Scale == ADescribed.Scale;
  }
  // Lengths, precision and character sets are not compared, so VARCHAR(10) fits VARCHAR(20).
  if (ADeclared.Type == SQL_BLOB) return ADeclared.SubType == ADescribed.SubType;
  return true;
}

}  // namespace vantiso::fb
