// TRowEncoder writes the current row of an open query as one JSON object: one member per field,
// in select-list order, keyed by the field's name, its value encoded by the field's kind (null
// for a null value). One encoder per query and thread; it reads the query, never moves it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/firebird/fb_query.h"
#include "platform/firebird/fb_row.h"

namespace vantiso {

class TJsonWriter;

class TRowEncoder {
 public:
  // AQuery must be open, stay on its statement and outlive the encoder; its field names and
  // kinds are taken once here.
  // ATimeSeparator stands for each ":" of the date-time form (the locale's time separator).
  explicit TRowEncoder(const TFbQuery& AQuery, std::string ATimeSeparator = ":");

  // Past the writer's limit (TJsonWriter::SetLimit) the row ends with its TFailure of cause
  // TooLarge; a BLOB is read no further than that.
  void EncodeCurrentRow(TJsonWriter& AWriter);

 private:
  // Constant after construction
  const TFbQuery& FQuery;
  const std::string FTimeSeparator;
  // The row read in place, and each field's "name": text, made once: every row writes them.
  const TFbRowView FRow;
  std::vector<std::string> FKeys;

  std::string FScratch;  // a date-time's text; reused from field to field
};

// Appends "yyyy-mm-dd hh:nn:ss" with ATimeSeparator in place of each ":".
void AppendDateTime(std::string& AOut, const TFbDateTime& AValue, std::string_view ATimeSeparator);

}  // namespace vantiso
