#include "platform/firebird/fb_input_message.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/firebird/fb_client.h"
#include "platform/firebird/fb_instant.h"
#include "platform/firebird/fb_types.h"
#include "platform/text/text.h"

namespace vantiso::fb {

namespace {

// Firebird's CS_dynamic, the attachment's own character set whichever it is: the text is sent as
// the connection speaks, and the server converts it to the marker's character set where they
// differ.
constexpr unsigned kCharsetConnection = 127;

std::string Counted(std::size_t ACount, const char* AOne, const char* AMany) {
  return std::to_string(ACount) + " " + (ACount == 1 ? AOne : AMany);
}

// A text value for a DATE, TIME or TIMESTAMP marker that names an instant (a JavaScript Date as
// JSON writes it, an ISO 8601 date and time with its offset), as this machine's local date and
// time; nothing for any other value or marker, which goes as text.
std::optional<TFbLocalStamp> LocalStampFor(unsigned AMarkerType, const TFbParam& AParam) {
  if (AParam.Kind() != TFbParam::TKind::String) return std::nullopt;
  if (AMarkerType != SQL_TYPE_DATE && AMarkerType != SQL_TYPE_TIME &&
      AMarkerType != SQL_TIMESTAMP) {
    return std::nullopt;
  }
  const std::optional<TFbInstant> instant = ParseIsoInstant(AParam.Text());
  return instant ? LocalStampOf(*instant) : std::nullopt;
}

// The bytes a value of a DATE, TIME or TIMESTAMP marker takes in the message.
unsigned LengthOf(unsigned AType) {
  switch (AType) {
    case SQL_TYPE_DATE:
      return sizeof(ISC_DATE);
    case SQL_TYPE_TIME:
      return sizeof(ISC_TIME);
    default:
      return sizeof(ISC_TIMESTAMP);
  }
}

}  // namespace

TFbInputMessage::TFbInputMessage(Firebird::ThrowStatusWrapper* AStatus,
                                 Firebird::IMessageMetadata* AMarkers,
                                 std::span<const TFbParam> AParams, bool AConvertText) {
  const unsigned count = AMarkers->getCount(AStatus);
  if (count != AParams.size()) {
    throw TFailure("The statement has " + Counted(count, "parameter", "parameters") + "; " +
                       Counted(AParams.size(), "value was", "values were") + " given",
                   kKindDbAccess, TFailureCause::BadParams);
  }
  if (count == 0) return;

  std::vector<std::string> texts;
  texts.reserve(count);
  std::vector<unsigned> stampTypes(count, 0);  // the marker's type for a value bound as one
  std::vector<TFbLocalStamp> stamps(count);
  for (std::size_t i = 0; i < AParams.size(); ++i) {
    const auto index = static_cast<unsigned>(i);
    const unsigned markerType = AMarkers->getType(AStatus, index);
    if (const std::optional<TFbLocalStamp> stamp = LocalStampFor(markerType, AParams[i])) {
      stampTypes[i] = markerType;
      stamps[i] = *stamp;
      texts.emplace_back();
      continue;
    }
    const std::string& text = AParams[i].Text();
    texts.push_back(AConvertText ? Utf8ToWin1252(text) : text);
    if (texts.back().size() > kMaxBytes) {
      throw TFailure("Parameter " + std::to_string(i + 1) + " is longer than " +
                         std::to_string(kMaxBytes) + " bytes (" +
                         std::to_string(texts.back().size()) +
                         " in the connection's character set)",
                     kKindDbAccess, TFailureCause::BadParams);
    }
  }

  TFbHandle<Firebird::IMetadataBuilder> builder(AMarkers->getBuilder(AStatus));
  for (unsigned i = 0; i < count; ++i) {
    // Each type "+ 1": nullable, since a value may be NULL whatever the marker's column allows.
    builder->setSubType(AStatus, i, 0);
    builder->setScale(AStatus, i, 0);
    if (stampTypes[i] != 0) {
      builder->setType(AStatus, i, stampTypes[i] + 1);
      builder->setCharSet(AStatus, i, 0);
      builder->setLength(AStatus, i, LengthOf(stampTypes[i]));
      continue;
    }
    builder->setType(AStatus, i, SQL_VARYING + 1);
    builder->setCharSet(AStatus, i, kCharsetConnection);
    builder->setLength(AStatus, i, static_cast<unsigned>(texts[i].size()));
  }
  FMetadata.Reset(builder->getMetadata(AStatus));
  FBuffer.assign(FMetadata->getMessageLength(AStatus), 0);
  for (unsigned i = 0; i < count; ++i) {
    const std::int16_t null = AParams[i].IsNull() ? -1 : 0;
    std::memcpy(FBuffer.data() + FMetadata->getNullOffset(AStatus, i), &null, sizeof null);
    unsigned char* value = FBuffer.data() + FMetadata->getOffset(AStatus, i);
    switch (stampTypes[i]) {
      case 0: {
        const auto length = static_cast<std::uint16_t>(texts[i].size());
        std::memcpy(value, &length, sizeof length);
        std::memcpy(value + sizeof length, texts[i].data(), texts[i].size());
        break;
      }
      case SQL_TYPE_DATE:
        std::memcpy(value, &stamps[i].Date, sizeof stamps[i].Date);
        break;
      case SQL_TYPE_TIME:
        std::memcpy(value, &stamps[i].Time, sizeof stamps[i].Time);
        break;
      default: {
        const ISC_TIMESTAMP stamp{stamps[i].Date, stamps[i].Time};
        std::memcpy(value, &stamp, sizeof stamp);
        break;
      }
    }
  }
}

namespace {

// The statements' dialect, as the query's.
constexpr unsigned kDialect = SQL_DIALECT_V6;

// Runs ASql, a SELECT of one row, in the target's transaction with AParams bound to its markers;
// returns its first column when that is a VARCHAR, otherwise an empty text.
std::string RunProbe(const TFbProbeTarget& ATarget, const std::string& ASql,
                     std::span<const TFbParam> AParams) {
  TFbHandle<Firebird::IStatement> statement(ATarget.Attachment->prepare(
      ATarget.Status, ATarget.Transaction, static_cast<unsigned>(ASql.size()), ASql.data(),
      kDialect, Firebird::IStatement::PREPARE_PREFETCH_METADATA));
  TFbHandle<Firebird::IMessageMetadata> markers(statement->getInputMetadata(ATarget.Status));
  TFbInputMessage input(ATarget.Status, markers.Get(), AParams, ATarget.ConvertText);
  TFbHandle<Firebird::IMessageMetadata> output(statement->getOutputMetadata(ATarget.Status));
  std::vector<unsigned char> row(output->getMessageLength(ATarget.Status));
  TFbHandle<Firebird::IResultSet> cursor(statement->openCursor(
      ATarget.Status, ATarget.Transaction, input.Metadata(), input.Buffer(), output.Get(), 0));
  std::string text;
  if (cursor->fetchNext(ATarget.Status, row.data()) == Firebird::IStatus::RESULT_OK &&
      output->getType(ATarget.Status, 0) == SQL_VARYING) {
    const unsigned char* value = row.data() + output->getOffset(ATarget.Status, 0);
    std::uint16_t length = 0;
    std::memcpy(&length, value, sizeof length);
    text.assign(reinterpret_cast<const char*>(value) + sizeof length, length);
  }
  cursor->close(ATarget.Status);
  cursor.Forget();
  statement->free(ATarget.Status);
  statement.Forget();
  return text;
}

// Marker AIndex's type as a CAST target; empty for a BLOB and for types this cannot write.
std::string CastType(const TFbProbeTarget& ATarget, Firebird::IMessageMetadata* AMarkers,
                     unsigned AIndex) {
  const unsigned type = AMarkers->getType(ATarget.Status, AIndex);
  switch (type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
    case SQL_BOOLEAN:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TIMESTAMP: {
      // A scaled integer is a NUMERIC whose precision its storage allows.
      TFbColumnType marker;
      marker.Type = type;
      marker.Scale = AMarkers->getScale(ATarget.Status, AIndex);
      marker.SubType = marker.Scale != 0 ? 1 : 0;
      return ColumnTypeText(marker);
    }
    case SQL_TEXT:
    case SQL_VARYING:
      // The marker's length is in bytes, its type in characters of its character set: the
      // database knows both the set's name and its width.
      return RunProbe(ATarget,
                      std::string("SELECT '") + (type == SQL_TEXT ? "CHAR" : "VARCHAR") +
                          "(' || (" + std::to_string(AMarkers->getLength(ATarget.Status, AIndex)) +
                          " / RDB$BYTES_PER_CHARACTER) || ') CHARACTER SET ' ||"
                          " TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$CHARACTER_SETS"
                          " WHERE RDB$CHARACTER_SET_ID = " +
                          std::to_string(AMarkers->getCharSet(ATarget.Status, AIndex) & 0xFF),
                      {});
    default:
      return {};
  }
}

}  // namespace

void BlameUnconvertibleParam(const TFbProbeTarget& ATarget, Firebird::IMessageMetadata* AMarkers,
                             std::span<const TFbParam> AParams) {
  try {
    for (std::size_t i = 0; i < AParams.size(); ++i) {
      if (AParams[i].IsNull()) continue;  // NULL is every type's
      const std::string type = CastType(ATarget, AMarkers, static_cast<unsigned>(i));
      if (type.empty()) continue;
      try {
        RunProbe(ATarget, "SELECT CAST(? AS " + type + ") FROM RDB$DATABASE",
                 AParams.subspan(i, 1));
      } catch (const Firebird::FbException& error) {
        if (!IsConversionError(error.getStatus())) throw;
        const TFailure cause = FailureFromStatus(ATarget.Client, error.getStatus());
        throw TFailure("Parameter " + std::to_string(i + 1) + ": " + cause.Message(), kKindDbAccess,
                       TFailureCause::BadParams)
            .WithServerReport(cause.SqlState(), cause.GdsCode());
      }
    }
  } catch (const Firebird::FbException&) {
    // The statement's own failure tells more than the failure of a try.
  }
}

}  // namespace vantiso::fb
