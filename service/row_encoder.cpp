#include "service/row_encoder.h"

#include <cstring>
#include <optional>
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

// The most one value's JSON takes: Fixed bytes, and a text's Declared at its declared length
// (beyond the Fixed six that cover null and the quotes).
struct TValueMost {
  std::size_t Fixed = 0;
  std::size_t Declared = 0;
};

// Nothing for a field whose length cannot be known before it is read (a BLOB, a text form).
std::optional<TValueMost> ValueMost(const TFbFieldLayout& AField, std::size_t ADateTimeMost) {
  switch (AField.Kind) {
    case TFbFieldKind::Text:
      return TValueMost{6, 6 * std::size_t{AField.Length}};  // a control byte becomes six
    case TFbFieldKind::Octets:
      return TValueMost{6, 2 * std::size_t{AField.Length}};
    case TFbFieldKind::Int32:
    case TFbFieldKind::Int64:
      return TValueMost{kJsonIntMost};
    case TFbFieldKind::Double:
      return TValueMost{kJsonDoubleMost};
    case TFbFieldKind::Boolean:
      return TValueMost{5};
    case TFbFieldKind::Date:
    case TFbFieldKind::Time:
    case TFbFieldKind::Timestamp:
      return TValueMost{ADateTimeMost};
    case TFbFieldKind::Memo:
    case TFbFieldKind::Binary:
    case TFbFieldKind::Other:
      break;
  }
  return std::nullopt;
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

TRowEncoder::TRowEncoder(TRowInput AInput, std::string ATimeSeparator)
    : FInput(std::move(AInput)), FTimeSeparator(std::move(ATimeSeparator)), FRow(FInput.Row) {
  const auto separator =
      FTimeSeparator.size() == 1 ? static_cast<unsigned char>(FTimeSeparator.front()) : 0;
  FPlainSeparator = separator >= 0x20 && separator < 0x80 && separator != '"' &&
                    separator != '\\' && separator != '/';
  const int count = FRow.FieldCount();
  for (int i = 0; i < count; ++i) {
    // The comma before every key but the first, and room for a last block of kKeyBlock bytes.
    FKeyStarts.push_back(FKeyText.size());
    if (i > 0) FKeyText += ',';
    FKeyText += KeyText(FInput.Names[static_cast<std::size_t>(i)]);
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
    const std::optional<TValueMost> value = ValueMost(FRow.Field(i), dateTimeMost);
    if (!value) return;  // no most: every row goes value by value
    most += FKeyEnds[index] - FKeyStarts[index] + value->Fixed;
    declaredTexts += value->Declared;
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

// A row of values that lie in the row buffer, put together in place: the caller has made room
// for its most (RowMost) and a block past it. No value is checked against the writer's limit.
class TRowEncoder::TRawSink {
 public:
  TRawSink(TRowEncoder& AEncoder, char* AOut) : FEncoder(AEncoder), FOut(AOut) {}
  char* End() const { return FOut; }

  void BeginRow() { *FOut++ = '{'; }
  void EndRow() { *FOut++ = '}'; }
  void Key(int AIndex) {
    // Copied in blocks of a fixed size, which the compiler inlines; the value overwrites what the
    // last block wrote past the key.
    const auto index = static_cast<std::size_t>(AIndex);
    const char* key = FEncoder.FKeyText.data() + FEncoder.FKeyStarts[index];
    const std::size_t size = FEncoder.FKeyEnds[index] - FEncoder.FKeyStarts[index];
    for (std::size_t done = 0; done < size; done += kKeyBlock) {
      std::memcpy(FOut + done, key + done, kKeyBlock);
    }
    FOut += size;
  }
  void Null() { Put("null", 4); }
  void Text(std::string_view ABytes, bool AUtf8) {
    FOut = AUtf8 ? PutJsonString(FOut, ABytes) : PutJsonStringWin1252(FOut, ABytes);
  }
  void Hex(std::string_view ABytes) { FOut = PutJsonStringHex(FOut, ABytes); }
  void Int(int64_t AValue) { FOut = PutJsonInt(FOut, AValue); }
  void Double(double AValue) { FOut = PutJsonDouble(FOut, AValue); }
  void Bool(bool AValue) {
    if (AValue) {
      Put("true", 4);
    } else {
      Put("false", 5);
    }
  }
  void DateTime(const TFbDateTime& AValue) {
    if (!FEncoder.FPlainSeparator) {
      FOut = PutJsonString(FOut, FEncoder.DateTimeText(AValue));
      return;
    }
    *FOut++ = '"';
    FOut = PutDateTime(FOut, AValue, FEncoder.FTimeSeparator.front());
    *FOut++ = '"';
  }
  // Never here: a row with a field read outside the row buffer has no known most and goes
  // through the checked sink.
  void Blob(int, bool) {}
  void OtherText(int) {}

 private:
  void Put(const char* AText, std::size_t ASize) {
    std::memcpy(FOut, AText, ASize);
    FOut += ASize;
  }

  TRowEncoder& FEncoder;
  char* FOut;
};

// Value by value through the writer, whose limit stops the answer the moment it would pass it.
class TRowEncoder::TCheckedSink {
 public:
  TCheckedSink(TRowEncoder& AEncoder, TJsonWriter& AWriter)
      : FEncoder(AEncoder), FWriter(AWriter) {}

  void BeginRow() { FWriter.BeginObject(); }
  void EndRow() { FWriter.EndObject(); }
  void Key(int AIndex) { FWriter.RawKey(FEncoder.Key(AIndex)); }
  void Null() { FWriter.Null(); }
  void Text(std::string_view ABytes, bool AUtf8) {
    if (AUtf8) {
      FWriter.String(ABytes);
    } else {
      FWriter.StringWin1252(ABytes);
    }
  }
  void Hex(std::string_view ABytes) { FWriter.StringHex(ABytes); }
  void Int(int64_t AValue) { FWriter.Int(AValue); }
  void Double(double AValue) { FWriter.Double(AValue); }
  void Bool(bool AValue) { FWriter.Bool(AValue); }
  void DateTime(const TFbDateTime& AValue) { FWriter.String(FEncoder.DateTimeText(AValue)); }
  // Written segment by segment as it arrives, so that a BLOB past the writer's limit stops
  // there, neither read whole nor escaped (a control byte becomes six). A UTF-8 text's segments
  // may end inside a character: its bytes are escaped one by one, and none of a character's
  // bytes past the first is ever escaped, so the parts join up. Binary bytes are read as ANSI
  // text, as the Windows code page does.
  void Blob(int AIndex, bool AUtf8) {
    TJsonWriter& writer = FWriter;
    writer.BeginString();
    if (AUtf8) {
      FEncoder.FInput.ReadBlob(
          AIndex, [&writer](std::string_view ASegment) { writer.StringPart(ASegment); });
    } else {
      FEncoder.FInput.ReadBlob(
          AIndex, [&writer](std::string_view ASegment) { writer.StringPartWin1252(ASegment); });
    }
    writer.EndString();
  }
  void OtherText(int AIndex) { FWriter.String(FEncoder.FInput.OtherText(AIndex)); }

 private:
  TRowEncoder& FEncoder;
  TJsonWriter& FWriter;
};

template <class TSink>
void TRowEncoder::WriteRow(TSink& ASink) {
  ASink.BeginRow();
  const int count = FRow.FieldCount();
  for (int i = 0; i < count; ++i) {
    ASink.Key(i);
    WriteValue(ASink, i);
  }
  ASink.EndRow();
}

// Values that lie in the row buffer are read through the row view; BLOBs and the text forms of
// other types through the input's readers.
template <class TSink>
void TRowEncoder::WriteValue(TSink& ASink, int AIndex) {
  if (FRow.IsNull(AIndex)) {
    ASink.Null();
    return;
  }
  const TFbFieldLayout& field = FRow.Field(AIndex);
  switch (field.Kind) {
    case TFbFieldKind::Text:
      ASink.Text(FRow.Bytes(AIndex), field.Utf8);
      break;
    case TFbFieldKind::Octets:
      ASink.Hex(FRow.Bytes(AIndex));
      break;
    case TFbFieldKind::Int32:
    case TFbFieldKind::Int64:
      ASink.Int(FRow.Integer(AIndex));
      break;
    case TFbFieldKind::Double:
      ASink.Double(FRow.Double(AIndex));
      break;
    case TFbFieldKind::Boolean:
      ASink.Bool(FRow.Boolean(AIndex));
      break;
    case TFbFieldKind::Date:
    case TFbFieldKind::Time:
    case TFbFieldKind::Timestamp:
      ASink.DateTime(FRow.DateTime(AIndex));
      break;
    case TFbFieldKind::Memo:
    case TFbFieldKind::Binary:
      ASink.Blob(AIndex, field.Utf8);
      break;
    case TFbFieldKind::Other:
      ASink.OtherText(AIndex);
      break;
  }
}

std::string_view TRowEncoder::DateTimeText(const TFbDateTime& AValue) {
  FScratch.clear();
  AppendDateTime(FScratch, AValue, FTimeSeparator);
  return FScratch;
}

// Most rows are far from the writer's limit and hold no BLOB: they are put together at once.
// Near the limit a row goes value by value, so the answer stops exactly where it always did.
void TRowEncoder::EncodeCurrentRow(TJsonWriter& AWriter) {
  const std::size_t most = RowMost();
  if (most == 0 || AWriter.Out().size() + 1 + most > AWriter.Limit()) {
    TCheckedSink sink(*this, AWriter);
    WriteRow(sink);
    return;
  }
  // The keys' and the numbers' blocks may write a little past their texts (and so past the
  // most), never past this room.
  if (FRowText.size() < most + kKeyBlock + kJsonDoubleMost) {
    FRowText.resize(most + kKeyBlock + kJsonDoubleMost);
  }
  TRawSink sink(*this, FRowText.data());
  WriteRow(sink);
  AWriter.RawValue(
      std::string_view(FRowText.data(), static_cast<std::size_t>(sink.End() - FRowText.data())));
}

TRowInput RowInputOf(const TFbQuery& AQuery) {
  TRowInput input;
  input.Row = AQuery.RowView();
  for (int i = 0; i < AQuery.FieldCount(); ++i) input.Names.push_back(AQuery.FieldName(i));
  input.ReadBlob = [&AQuery](int AIndex, const std::function<void(std::string_view)>& ASegment) {
    AQuery.ReadBlob(AIndex, ASegment);
  };
  input.OtherText = [&AQuery](int AIndex) { return AQuery.FieldBytes(AIndex); };
  return input;
}

}  // namespace vantiso
