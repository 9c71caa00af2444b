#include "service/row_encoder.h"

#include <utility>

#include "platform/json/json_writer.h"

namespace vantiso {

namespace {

// Writes AValue as exactly ADigits decimal digits (leading zeros kept).
void AppendDigits(std::string& AOut, int AValue, int ADigits) {
  char digits[4];
  unsigned value = AValue < 0 ? 0u : static_cast<unsigned>(AValue);
  for (int i = ADigits - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  AOut.append(digits, static_cast<std::size_t>(ADigits));
}

}  // namespace

void AppendDateTime(std::string& AOut, const TFbDateTime& AValue, std::string_view ATimeSeparator) {
  AppendDigits(AOut, AValue.Year, 4);
  AOut.push_back('-');
  AppendDigits(AOut, AValue.Month, 2);
  AOut.push_back('-');
  AppendDigits(AOut, AValue.Day, 2);
  AOut.push_back(' ');
  AppendDigits(AOut, AValue.Hour, 2);
  AOut.append(ATimeSeparator);
  AppendDigits(AOut, AValue.Minute, 2);
  AOut.append(ATimeSeparator);
  AppendDigits(AOut, AValue.Second, 2);
}

TRowEncoder::TRowEncoder(const TFbQuery& AQuery, std::string ATimeSeparator)
    : FQuery(AQuery), FTimeSeparator(std::move(ATimeSeparator)) {
  const int count = FQuery.FieldCount();
  FKinds.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) FKinds.push_back(FQuery.FieldKind(i));
  FScratch.reserve(32);
}

void TRowEncoder::EncodeCurrentRow(TJsonWriter& AWriter) {
  AWriter.BeginObject();
  const int count = static_cast<int>(FKinds.size());
  for (int i = 0; i < count; ++i) {
    AWriter.Key(FQuery.FieldName(i));
    if (FQuery.IsNull(i)) {
      AWriter.Null();
      continue;
    }
    switch (FKinds[static_cast<std::size_t>(i)]) {
      case TFbFieldKind::Text:
      case TFbFieldKind::Memo:
      case TFbFieldKind::Binary:  // bytes read as ANSI text, as the Windows code page does
        AWriter.StringWin1252(FQuery.AsBytes(i));
        break;
      case TFbFieldKind::Octets:
        AWriter.StringHex(FQuery.AsBytes(i));
        break;
      case TFbFieldKind::Int32:
        AWriter.Int(FQuery.AsInt32(i));
        break;
      case TFbFieldKind::Int64:
        AWriter.Int(FQuery.AsInt64(i));
        break;
      case TFbFieldKind::Double:
        AWriter.Double(FQuery.AsDouble(i));
        break;
      case TFbFieldKind::Boolean:
        AWriter.Bool(FQuery.AsBoolean(i));
        break;
      case TFbFieldKind::Date:
      case TFbFieldKind::Time:
      case TFbFieldKind::Timestamp:
        FScratch.clear();
        AppendDateTime(FScratch, FQuery.AsDateTime(i), FTimeSeparator);
        AWriter.String(FScratch);
        break;
      case TFbFieldKind::Other:
        AWriter.String(FQuery.AsBytes(i));
        break;
    }
  }
  AWriter.EndObject();
}

void EncodeCurrentRow(const TFbQuery& AQuery, TJsonWriter& AWriter,
                      std::string_view ATimeSeparator) {
  TRowEncoder encoder(AQuery, std::string(ATimeSeparator));
  encoder.EncodeCurrentRow(AWriter);
}

}  // namespace vantiso
