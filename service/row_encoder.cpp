#include "service/row_encoder.h"

#include <utility>

#include "platform/json/json_writer.h"

namespace vantiso {

namespace {

// Writes AValue as exactly ADigits decimal digits (leading zeros kept) at AOut.
char* PutDigits(char* AOut, int AValue, int ADigits) {
  unsigned value = AValue < 0 ? 0u : static_cast<unsigned>(AValue);
  for (int i = ADigits - 1; i >= 0; --i) {
    AOut[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return AOut + ADigits;
}

}  // namespace

// Two of these per row are common: the text is put together in place and appended once when
// the separator is a single character, as it nearly always is.
void AppendDateTime(std::string& AOut, const TFbDateTime& AValue, std::string_view ATimeSeparator) {
  char text[19];
  char* p = PutDigits(text, AValue.Year, 4);
  *p++ = '-';
  p = PutDigits(p, AValue.Month, 2);
  *p++ = '-';
  p = PutDigits(p, AValue.Day, 2);
  *p++ = ' ';
  if (ATimeSeparator.size() == 1) {
    p = PutDigits(p, AValue.Hour, 2);
    *p++ = ATimeSeparator.front();
    p = PutDigits(p, AValue.Minute, 2);
    *p++ = ATimeSeparator.front();
    p = PutDigits(p, AValue.Second, 2);
    AOut.append(text, static_cast<std::size_t>(p - text));
    return;
  }
  p = PutDigits(p, AValue.Hour, 2);
  AOut.append(text, static_cast<std::size_t>(p - text));
  for (const int part : {AValue.Minute, AValue.Second}) {
    char digits[2];
    PutDigits(digits, part, 2);
    AOut.append(ATimeSeparator);
    AOut.append(digits, 2);
  }
}

TRowEncoder::TRowEncoder(const TFbQuery& AQuery, std::string ATimeSeparator)
    : FQuery(AQuery), FTimeSeparator(std::move(ATimeSeparator)), FRow(AQuery.RowView()) {
  const int count = FRow.FieldCount();
  FKeys.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) FKeys.push_back(KeyText(FQuery.FieldName(i)));
  FScratch.reserve(32);
}

// Values that lie in the row buffer are read through the row view; BLOBs and the text forms of
// other types go through the query, which reads or makes them. Every value is written through
// the writer, whose limit stops the answer the moment it would pass it.
void TRowEncoder::EncodeCurrentRow(TJsonWriter& AWriter) {
  AWriter.BeginObject();
  const int count = FRow.FieldCount();
  for (int i = 0; i < count; ++i) {
    AWriter.RawKey(FKeys[static_cast<std::size_t>(i)]);
    if (FRow.IsNull(i)) {
      AWriter.Null();
      continue;
    }
    switch (FRow.Field(i).Kind) {
      case TFbFieldKind::Text:
        AWriter.StringWin1252(FRow.Bytes(i));
        break;
      case TFbFieldKind::Memo:
      case TFbFieldKind::Binary:  // bytes read as ANSI text, as the Windows code page does
        // Written segment by segment as it arrives, so that a BLOB past the writer's limit stops
        // there, neither read whole nor escaped (a control byte becomes six).
        AWriter.BeginString();
        FQuery.ReadBlob(
            i, [&AWriter](std::string_view ASegment) { AWriter.StringPartWin1252(ASegment); });
        AWriter.EndString();
        break;
      case TFbFieldKind::Octets:
        AWriter.StringHex(FRow.Bytes(i));
        break;
      case TFbFieldKind::Int32:
      case TFbFieldKind::Int64:
        AWriter.Int(FRow.Integer(i));
        break;
      case TFbFieldKind::Double:
        AWriter.Double(FRow.Double(i));
        break;
      case TFbFieldKind::Boolean:
        AWriter.Bool(FRow.Boolean(i));
        break;
      case TFbFieldKind::Date:
      case TFbFieldKind::Time:
      case TFbFieldKind::Timestamp:
        FScratch.clear();
        AppendDateTime(FScratch, FRow.DateTime(i), FTimeSeparator);
        AWriter.String(FScratch);
        break;
      case TFbFieldKind::Other:
        AWriter.String(FQuery.FieldBytes(i));
        break;
    }
  }
  AWriter.EndObject();
}

}  // namespace vantiso
