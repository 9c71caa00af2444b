// The current row of an open query as the row buffer holds it: how each field's values are
// delivered (TFbFieldKind), where and how they lie in the buffer (TFbFieldLayout), and TFbRowView,
// which reads them in place. Plain data and arithmetic, no calls into the client library; a row
// view belongs to the thread that uses its query.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace vantiso {

// How a column's values are delivered to the encoder.
enum class TFbFieldKind {
  Text,    // CHAR/VARCHAR, Windows-1252 or UTF-8 (TFbFieldLayout::Utf8); CHAR trailing blanks
           // removed
  Memo,    // BLOB SUB_TYPE TEXT, Windows-1252 or UTF-8 (TFbFieldLayout::Utf8)
  Int32,   // SMALLINT, INTEGER with scale 0
  Int64,   // BIGINT (and NUMERIC stored in it) with scale 0; exact
  Double,  // FLOAT, DOUBLE PRECISION, and any integer type with a scale (NUMERIC/DECIMAL)
  Boolean,
  Date,  // date part only
  Time,  // time part only (date 1899-12-30)
  Timestamp,
  Octets,  // CHAR/VARCHAR CHARACTER SET OCTETS: raw bytes
  Binary,  // BLOB of any other sub-type: raw bytes
  Other,   // arrays and anything else: text form
};

struct TFbDateTime {
  int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0;
};

// Firebird's date (days since 1858-11-17, proleptic Gregorian) and time of day (units of
// 1/10,000 s) into the fields of AOut; the time's fractions of a second are dropped, never
// rounded up into the next second. Plain arithmetic, the same results as the client library's.
void DecodeFbDate(int32_t ADays, TFbDateTime& AOut);
void DecodeFbTime(uint32_t ATime, TFbDateTime& AOut);
// The other way: a date of the proleptic Gregorian calendar (AMonth 1 to 12, ADay within it) as
// Firebird's day count.
int32_t EncodeFbDate(int AYear, int AMonth, int ADay);

// How a field's value lies in the row buffer.
enum class TFbStorage : uint8_t {
  Int16,
  Int32,
  Int64,
  Float,
  Double,
  Boolean,
  Date,
  Time,
  Timestamp,
  FixedText,  // CHAR: Length bytes
  VarText,    // VARCHAR: a 16-bit length, then the bytes
  Blob,       // an identifier: the bytes are read through the query
  Other,
};

struct TFbFieldLayout {
  TFbFieldKind Kind = TFbFieldKind::Other;
  TFbStorage Storage = TFbStorage::Other;
  int Scale = 0;
  unsigned Length = 0;
  unsigned Offset = 0;
  unsigned NullOffset = 0;
  // Text and Memo: the bytes are UTF-8 (a UTF8 connection's text in a character set other than
  // NONE); otherwise Windows-1252 (a Windows-1252 connection's text, and a NONE column's bytes).
  bool Utf8 = false;
};

// The current row of an open query, read in place, for callers that read every field of every
// row (the row encoder): no index checks, no calls through the query's implementation. Each
// accessor requires a field whose storage suits it (the kind says which; Memo, Binary and Other
// are read through TFbQuery::FieldBytes). Valid while the query stays open on the same statement;
// it sees each row as Next brings it. Same threads as its query.
class TFbRowView {
 public:
  TFbRowView() = default;
  TFbRowView(const unsigned char* ARow, const TFbFieldLayout* AFields, int ACount)
      : FRow(ARow), FFields(AFields), FCount(ACount) {}

  int FieldCount() const { return FCount; }
  const TFbFieldLayout& Field(int AIndex) const { return FFields[AIndex]; }

  bool IsNull(int AIndex) const { return Load<int16_t>(FFields[AIndex].NullOffset) != 0; }
  // Int16, Int32, Int64, with the scale left out.
  int64_t Integer(int AIndex) const {
    const TFbFieldLayout& field = FFields[AIndex];
    switch (field.Storage) {
      case TFbStorage::Int16:
        return Load<int16_t>(field.Offset);
      case TFbStorage::Int32:
        return Load<int32_t>(field.Offset);
      default:
        return Load<int64_t>(field.Offset);
    }
  }
  // Any of the number storages, scaled.
  double Double(int AIndex) const;
  bool Boolean(int AIndex) const { return FRow[FFields[AIndex].Offset] != 0; }
  // Date, Time, Timestamp.
  TFbDateTime DateTime(int AIndex) const;
  // FixedText, VarText: the bytes in the row buffer; a Text CHAR without its trailing blanks.
  std::string_view Bytes(int AIndex) const {
    const TFbFieldLayout& field = FFields[AIndex];
    const char* data = reinterpret_cast<const char*>(FRow + field.Offset);
    if (field.Storage == TFbStorage::VarText) {
      return std::string_view(data + sizeof(uint16_t), BytesMost(AIndex));
    }
    std::string_view text(data, field.Length);
    if (field.Kind == TFbFieldKind::Text) {
      const std::size_t end = text.find_last_not_of(' ');
      text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
    }
    return text;
  }
  // FixedText, VarText: the most bytes Bytes may give, without looking for trailing blanks.
  std::size_t BytesMost(int AIndex) const {
    const TFbFieldLayout& field = FFields[AIndex];
    if (field.Storage != TFbStorage::VarText) return field.Length;
    const auto length = Load<uint16_t>(field.Offset);
    return length < field.Length ? length : field.Length;
  }

 private:
  // The row buffer follows the server's alignment rules, but a copy reads any offset safely.
  template <class T>
  T Load(unsigned AOffset) const {
    T value;
    std::memcpy(&value, FRow + AOffset, sizeof value);
    return value;
  }

  const unsigned char* FRow = nullptr;
  const TFbFieldLayout* FFields = nullptr;
  int FCount = 0;
};

}  // namespace vantiso
