// TFbParam: one value for a "?" marker of a statement, as a request wrote it: NULL, a boolean, a
// number kept as the text it was written in, or UTF-8 text. TFbQuery::Open sends every value as
// text and the server converts it to the marker's type as it reads a literal, so a number keeps
// every digit written (a BIGINT beyond 2^53, a NUMERIC's exact cents) and dates, times and
// booleans read as the server reads them ('2026-12-17', '14:05', 'TRUE'); a text naming an instant
// ("2026-01-05T08:30:00.000Z") for a date or time marker goes as this machine's local time at that
// instant instead (fb_input_message.h).
// A plain value: safe to read from several threads at once.
#pragma once

#include <string>
#include <utility>

namespace vantiso {

class TFbParam {
 public:
  enum class TKind { Null, Boolean, Number, String };

  TFbParam() = default;  // NULL

  static TFbParam Null() { return TFbParam(); }
  static TFbParam Boolean(bool AValue) {
    return TFbParam(TKind::Boolean, AValue ? "TRUE" : "FALSE");
  }
  // ANumber as the request wrote it ("12.50", "-3", "1e3"); the server reads it for the marker.
  static TFbParam Number(std::string ANumber) {
    return TFbParam(TKind::Number, std::move(ANumber));
  }
  static TFbParam String(std::string AText) { return TFbParam(TKind::String, std::move(AText)); }

  TKind Kind() const { return FKind; }
  bool IsNull() const { return FKind == TKind::Null; }
  // What the server is given to convert, in UTF-8: "TRUE" or "FALSE", the number as written, the
  // string; empty for NULL.
  const std::string& Text() const { return FText; }

 private:
  TFbParam(TKind AKind, std::string AText) : FKind(AKind), FText(std::move(AText)) {}

  TKind FKind = TKind::Null;
  std::string FText;
};

}  // namespace vantiso
