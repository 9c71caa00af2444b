// TRowEncoder writes the current row of an open query as one JSON object: one member per field,
// in select-list order, keyed by the field's name, its value encoded by the field's kind (null
// for a null value). It reads the row through a TRowInput: the row view over the message buffer,
// the names, and the query for what the view cannot read in place; a test builds one over bytes
// of its own. One encoder per query and thread; it reads the query, never moves it.
// WriteColumns describes the same fields, under the same keys.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/firebird/fb_columns.h"
#include "platform/firebird/fb_query.h"
#include "platform/firebird/fb_row.h"

namespace vantiso {

class TJsonWriter;

// What the encoder reads a row from.
struct TRowInput {
  // The current row, read in place; it sees each row as the query moves on.
  TFbRowView Row;
  // One per field: the key the rows give it.
  std::vector<std::string> Names;
  // Memo, Binary: hands field AIndex's BLOB to ASegment a segment at a time (TFbQuery::ReadBlob);
  // what ASegment throws passes on.
  std::function<void(int AIndex, const std::function<void(std::string_view)>& ASegment)> ReadBlob;
  // Other: field AIndex's text form (TFbQuery::FieldBytes).
  std::function<std::string_view(int AIndex)> OtherText;
};

// The input of AQuery (open), valid while it stays open on the same statement.
TRowInput RowInputOf(const TFbQuery& AQuery);

class TRowEncoder {
 public:
  // The fields' names and kinds are taken once here.
  // ATimeSeparator stands for each ":" of the date-time form (the locale's time separator).
  explicit TRowEncoder(TRowInput AInput, std::string ATimeSeparator = ":");
  // AQuery must be open, stay on its statement and outlive the encoder.
  explicit TRowEncoder(const TFbQuery& AQuery, std::string ATimeSeparator = ":")
      : TRowEncoder(RowInputOf(AQuery), std::move(ATimeSeparator)) {}

  // Past the writer's limit (TJsonWriter::SetLimit) the row ends with its TFailure of cause
  // TooLarge; a BLOB is read no further than that.
  void EncodeCurrentRow(TJsonWriter& AWriter);

 private:
  // The most bytes the current row's object may take, or 0 when it cannot be known before it is
  // written (a BLOB or a value in text form).
  std::size_t RowMost() const;
  // One row is written by one code, WriteRow and WriteValue, into either of two sinks. TRawSink
  // puts the row together in FRowText, AMost bytes at most, appended in one piece: one room check
  // per row instead of one per value; it takes only values that lie in the row buffer.
  // TCheckedSink writes value by value through the writer, whose limit stops the row the moment
  // it would pass it; it takes every kind.
  class TRawSink;
  class TCheckedSink;
  template <class TSink>
  void WriteRow(TSink& ASink);
  template <class TSink>
  void WriteValue(TSink& ASink, int AIndex);
  // A date-time's text in FScratch, separators in place.
  std::string_view DateTimeText(const TFbDateTime& AValue);
  // Field AIndex's "name": text, without the comma before it.
  std::string_view Key(int AIndex) const;

  // Constant after construction
  const TRowInput FInput;
  const std::string FTimeSeparator;
  // The separator is one character written as itself: a date-time needs no escaping.
  bool FPlainSeparator = false;
  // The row read in place, and each field's "name": text, made once: every row writes them, as a
  // row put together at once writes them (a comma before each but the first), one after another
  // with kKeyBlock bytes of room after each: FKeyText from FKeyStarts[i] to FKeyEnds[i].
  const TFbRowView FRow;
  static constexpr std::size_t kKeyBlock = 16;
  std::string FKeyText;
  std::vector<std::size_t> FKeyStarts;
  std::vector<std::size_t> FKeyEnds;
  // What a row takes besides its texts' bytes (braces, commas, keys, the longest form of each
  // other value); zero when a field's length cannot be known before it is read.
  std::size_t FFixedMost = 0;
  // The same with every text at its declared length, when that is at most kDeclaredMostLimit
  // (the row buffer is that large once per query); zero otherwise.
  static constexpr std::size_t kDeclaredMostLimit = 64 * 1024;
  std::size_t FDeclaredMost = 0;

  std::string FScratch;  // a date-time's text; reused from field to field
  std::string FRowText;  // the row put together; grows to the longest row's most
};

// Appends the member "columns": an array with one object per field of AQuery, in order:
// {"name": the key the rows give it (with the suffix a repeated name gets), "type": its type as
// declared, "nullable": whether it may be null}, from AColumns (ColumnInfo, one per field). Past
// the writer's limit, its TFailure of cause TooLarge.
void WriteColumns(const TFbQuery& AQuery, const std::vector<TFbColumnInfo>& AColumns,
                  TJsonWriter& AWriter);

// Appends "yyyy-mm-dd hh:nn:ss" with ATimeSeparator in place of each ":".
void AppendDateTime(std::string& AOut, const TFbDateTime& AValue, std::string_view ATimeSeparator);

}  // namespace vantiso
