#include "service/row_encoder.h"

#include <cstring>
#include <utility>

#include "platform/json/json_writer.h"

namespace vantiso {

namespace {

// AValue (0 for a negative one; below 100 after that) as exactly two digits at AOut; returns
// the end.
char* PutTwo(char* AOut, int AValue) {
  static constexpr char kDigitPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  const unsigned pair = AValue < 0 ? 0u : static_cast<unsigned>(AValue) % 100;
  AOut[0] = kDigitPairs[2 * pair];
  AOut[1] = kDigitPairs[2 * pair + 1];
  return AOut + 2;
}

// "yyyy-mm-dd hh:nn:ss" at AOut with ATimeSeparator for each ":"; returns the end. A year past
// 9999 keeps its last four digits, a negative part reads as zeros.
char* PutDateTime(char* AOut, const TFbDateTime& AValue, char ATimeSeparator) {
  const int year = AValue.Year < 0 ? 0 : AValue.Year % 10000;
  char* p = PutTwo(AOut, year / 100);
  p = PutTwo(p, year % 100);
  *p++ = '-';
  p = PutTwo(p, AValue.Month);
  *p++ = '-';
  p = PutTwo(p, AValue.Day);
  *p++ = ' ';
  p = PutTwo(p, AValue.Hour);
  *p++ = ATimeSeparator;
  p = PutTwo(p, AValue.Minute);
  *p++ = ATimeSeparator;
  return PutTwo(p, AValue.Second);
}

}  // namespace

void WriteColumns(const TFbQuery& AQuery, const std::vector<TFbColumnInfo>& AColumns,
                  TJsonWriter& AWriter) {
  AWriter.Key("columns");
  AWriter.BeginArray();
  for (std::size_t i = 0; i < AColumns.size(); ++i) {
    AWriter.BeginObject();
    AWriter.Key("name");
    AWriter.String(AQuery.FieldName(static_cast<int>(i)));
    AWriter.Key("type");
    AWriter.String(AColumns[i].Type);
    AWriter.Key("nullable");
    AWriter.Bool(AColumns[i].Nullable);
    AWriter.EndObject();
  }
  AWriter.EndArray();
}

// Two of these per row are common: the text is put together in place and appended once when
// the separator is a single character, as it nearly always is; a longer one is put in place of
// each ":".
void AppendDateTime(std::string& AOut, const TFbDateTime& AValue, std::string_view ATimeSeparator) {
  char text[19];
  if (ATimeSeparator.size() == 1) {
    AOut.append(text,
                static_cast<std::size_t>(PutDateTime(text, AValue, ATimeSeparator.front()) - text));
    return;
  }
  PutDateTime(text, AValue, ':');
  AOut.append(text, 13);  // up to the hour
  AOut.append(ATimeSeparator);
  AOut.append(text + 14, 2);
  AOut.append(ATimeSeparator);
  AOut.append(text + 17, 2);
}

TRowEncoder::TRowEncoder(const TFbQuery& AQuery, std::string ATimeSeparator)
    : FQuery(AQuery), FTimeSeparator(std::move(ATimeSeparator)), FRow(AQuery.RowView()) {
  const auto separator =
      FTimeSeparator.size() == 1 ? static_cast<unsigned char>(FTimeSeparator.front()) : 0;
  FPlainSeparator = separator >= 0x20 && separator < 0x80 && separator != '"' &&
                    separator != '\\' && separator != '/';
  const int count = FRow.FieldCount();
  for (int i = 0; i < count; ++i) {
    // The comma before every key but the first, and room for a last block of kKeyBlock bytes.
    FKeyStarts.push_back(FKeyText.size());
    if (i > 0) FKeyText += ',';
    FKeyText += KeyText(FQuery.FieldName(i));
    FKeyEnds.push_back(FKeyText.size());
    FKeyText.append(kKeyBlock, ' ');
  }
  FScratch.reserve(32);

  // The longest date-time text, separators included.
  const std::size_t dateTimeMost =
      FPlainSeparator ? 21 : JsonStringMost(17 + 2 * FTimeSeparator.size());
  std::size_t most = 2;           // the braces
  std::size_t declaredTexts = 0;  // the texts at their declared lengths
  for (int i = 0; i < count; ++i) {
    const auto index = static_cast<std::size_t>(i);
    most += FKeyEnds[index] - FKeyStarts[index];
    const TFbFieldLayout& field = FRow.Field(i);
    switch (field.Kind) {
      case TFbFieldKind::Text:
        most += 6;  // null's four at least; each row adds its text's bytes
        declaredTexts += 6 * std::size_t{field.Length};
        break;
      case TFbFieldKind::Octets:
        most += 6;
        declaredTexts += 2 * std::size_t{field.Length};
        break;
      case TFbFieldKind::Int32:
      case TFbFieldKind::Int64:
        most += kJsonIntMost;
        break;
      case TFbFieldKind::Double:
        most += kJsonDoubleMost;
        break;
      case TFbFieldKind::Boolean:
        most += 5;
        break;
      case TFbFieldKind::Date:
      case TFbFieldKind::Time:
      case TFbFieldKind::Timestamp:
        most += dateTimeMost;
        break;
      case TFbFieldKind::Memo:
      case TFbFieldKind::Binary:
      case TFbFieldKind::Other:
        return;  // no most: every row goes value by value
    }
  }
  FFixedMost = most;
  // With the texts at their declared lengths the most is the same for every row; when that stays
  // small (as for nearly every report) no row needs to look at its texts' lengths first.
  if (most + declaredTexts <= kDeclaredMostLimit) FDeclaredMost = most + declaredTexts;
}

std::string_view TRowEncoder::Key(int AIndex) const {
  const auto index = static_cast<std::size_t>(AIndex);
  const std::size_t start = FKeyStarts[index] + (AIndex > 0 ? 1 : 0);  // after the comma
  return std::string_view(FKeyText).substr(start, FKeyEnds[index] - start);
}

std::size_t TRowEncoder::RowMost() const {
  if (FDeclaredMost != 0) return FDeclaredMost;
  if (FFixedMost == 0) return 0;
  std::size_t most = FFixedMost;
  const int count = FRow.FieldCount();
  for (int i = 0; i < count; ++i) {
    const TFbFieldKind kind = FRow.Field(i).Kind;
    if (kind == TFbFieldKind::Text) {
      most += 6 * FRow.BytesMost(i);
    } else if (kind == TFbFieldKind::Octets) {
      most += 2 * FRow.BytesMost(i);
    }
  }
  return most;
}

// Most rows are far from the writer's limit and hold no BLOB: they are put together at once.
// Near the limit a row goes value by value, so the answer stops exactly where it always did.
void TRowEncoder::EncodeCurrentRow(TJsonWriter& AWriter) {
  const std::size_t most = RowMost();
  if (most != 0 && AWriter.Out().size() + 1 + most <= AWriter.Limit()) {
    WriteRowAtOnce(AWriter, most);
  } else {
    WriteRowByValue(AWriter);
  }
}

char* TRowEncoder::PutDateTimeValue(char* AOut, int AIndex) {
  if (FPlainSeparator) {
    *AOut++ = '"';
    AOut = PutDateTime(AOut, FRow.DateTime(AIndex), FTimeSeparator.front());
    *AOut++ = '"';
    return AOut;
  }
  FScratch.clear();
  AppendDateTime(FScratch, FRow.DateTime(AIndex), FTimeSeparator);
  return PutJsonString(AOut, FScratch);
}

void TRowEncoder::WriteRowAtOnce(TJsonWriter& AWriter, std::size_t AMost) {
  // The keys' and the numbers' blocks may write a little past their texts (and so past the
  // most), never past this room.
  if (FRowText.size() < AMost + kKeyBlock + kJsonDoubleMost) {
    FRowText.resize(AMost + kKeyBlock + kJsonDoubleMost);
  }
  char* const start = FRowText.data();
  char* out = start;
  *out++ = '{';
  const int count = FRow.FieldCount();
  for (int i = 0; i < count; ++i) {
    // Copied in blocks of a fixed size, which the compiler inlines; the next value overwrites
    // what the last block wrote past the key.
    const auto index = static_cast<std::size_t>(i);
    const char* key = FKeyText.data() + FKeyStarts[index];
    const std::size_t size = FKeyEnds[index] - FKeyStarts[index];
    for (std::size_t done = 0; done < size; done += kKeyBlock) {
      std::memcpy(out + done, key + done, kKeyBlock);
    }
    out += size;
    if (FRow.IsNull(i)) {
      std::memcpy(out, "null", 4);
      out += 4;
      continue;
    }
    switch (FRow.Field(i).Kind) {
      case TFbFieldKind::Text:
        out = FRow.Field(i).Utf8 ? PutJsonString(out, FRow.Bytes(i))
                                 : PutJsonStringWin1252(out, FRow.Bytes(i));
        break;
      case TFbFieldKind::Octets:
        out = PutJsonStringHex(out, FRow.Bytes(i));
        break;
      case TFbFieldKind::Int32:
      case TFbFieldKind::Int64:
        out = PutJsonInt(out, FRow.Integer(i));
        break;
      case TFbFieldKind::Double:
        out = PutJsonDouble(out, FRow.Double(i));
        break;
      case TFbFieldKind::Boolean:
        if (FRow.Boolean(i)) {
          std::memcpy(out, "true", 4);
          out += 4;
        } else {
          std::memcpy(out, "false", 5);
          out += 5;
        }
        break;
      case TFbFieldKind::Date:
      case TFbFieldKind::Time:
      case TFbFieldKind::Timestamp:
        out = PutDateTimeValue(out, i);
        break;
      case TFbFieldKind::Memo:
      case TFbFieldKind::Binary:
      case TFbFieldKind::Other:
        break;  // never here: such a row has no known most and goes value by value
    }
  }
  *out++ = '}';
  AWriter.RawValue(std::string_view(start, static_cast<std::size_t>(out - start)));
}

// Values that lie in the row buffer are read through the row view; BLOBs and the text forms of
// other types go through the query, which reads or makes them. Every value is written through
// the writer, whose limit stops the answer the moment it would pass it.
void TRowEncoder::WriteRowByValue(TJsonWriter& AWriter) {
  AWriter.BeginObject();
  const int count = FRow.FieldCount();
  for (int i = 0; i < count; ++i) {
    AWriter.RawKey(Key(i));
    if (FRow.IsNull(i)) {
      AWriter.Null();
      continue;
    }
    switch (FRow.Field(i).Kind) {
      case TFbFieldKind::Text:
        if (FRow.Field(i).Utf8) {
          AWriter.String(FRow.Bytes(i));
        } else {
          AWriter.StringWin1252(FRow.Bytes(i));
        }
        break;
      case TFbFieldKind::Memo:
      case TFbFieldKind::Binary:  // bytes read as ANSI text, as the Windows code page does
        // Written segment by segment as it arrives, so that a BLOB past the writer's limit stops
        // there, neither read whole nor escaped (a control byte becomes six). A UTF-8 text's
        // segments may end inside a character: its bytes are escaped one by one, and none of a
        // character's bytes past the first is ever escaped, so the parts join up.
        AWriter.BeginString();
        if (FRow.Field(i).Utf8) {
          FQuery.ReadBlob(i,
                          [&AWriter](std::string_view ASegment) { AWriter.StringPart(ASegment); });
        } else {
          FQuery.ReadBlob(
              i, [&AWriter](std::string_view ASegment) { AWriter.StringPartWin1252(ASegment); });
        }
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
