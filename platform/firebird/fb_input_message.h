// TFbInputMessage: the input message that binds a statement's "?" markers to TFbParam values, in
// order. Every value travels as VARCHAR text in the connection's character set (or as NULL), and
// the server converts it to the marker's own type, so the values are never part of the statement
// text and the server's own rules (and messages) decide what a value may be. One exception: a
// text that names an instant (fb_instant.h: a JavaScript Date as JSON writes it, an ISO 8601
// date and time with its offset), whose marker is a DATE, TIME or TIMESTAMP, travels as that type,
// holding this machine's local date, time of day or both at that instant; the server reads no
// such text itself. Internal to the access layer; one thread at a time, as the statement it
// belongs to.
#pragma once

#include <firebird/Interface.h>

#include <span>
#include <vector>

#include "platform/firebird/fb_handles.h"
#include "platform/firebird/fb_params.h"

namespace vantiso::fb {

class TFbInputMessage {
 public:
  // The longest text one value may have, in bytes: a VARCHAR's limit.
  static constexpr std::size_t kMaxBytes = 32765;

  TFbInputMessage() = default;  // no markers, no values
  // AMarkers is the statement's input metadata. AConvertText: the connection speaks Windows-1252,
  // so text is converted to it as the statement text is. Throws TFailure of kind
  // "EDBAccessException" when the count of values is not the count of markers, or a value is
  // longer than kMaxBytes in the connection's character set; a Firebird failure as FbException.
  TFbInputMessage(Firebird::ThrowStatusWrapper* AStatus, Firebird::IMessageMetadata* AMarkers,
                  std::span<const TFbParam> AParams, bool AConvertText);

  // Both null for a statement without markers, as openCursor takes them.
  Firebird::IMessageMetadata* Metadata() const { return FMetadata.Get(); }
  unsigned char* Buffer() { return FBuffer.empty() ? nullptr : FBuffer.data(); }

 private:
  TFbHandle<Firebird::IMessageMetadata> FMetadata;
  std::vector<unsigned char> FBuffer;  // laid out by FMetadata
};

class TFbClient;

// Where a failed statement's values are tried one by one: the statement's attachment and
// transaction, the client library, and whether the connection speaks Windows-1252.
struct TFbProbeTarget {
  Firebird::ThrowStatusWrapper* Status = nullptr;
  Firebird::IAttachment* Attachment = nullptr;
  Firebird::ITransaction* Transaction = nullptr;
  const TFbClient& Client;
  bool ConvertText = false;
};

// Called when the server could not convert one of AParams to its marker (AMarkers: the
// statement's input metadata) and did not say which: tries each value alone, as CAST(? AS <its
// marker's type>), and throws the first refusal as that value's failure ("Parameter N: " and the
// server's message, cause TFailureCause::BadParams). A NULL, and a value whose marker is a BLOB or
// of a type this client's headers do not name, is not tried. Returns when no value fails alone,
// or the tries themselves fail (a time-out among them, which the caller then reports).
void BlameUnconvertibleParam(const TFbProbeTarget& ATarget, Firebird::IMessageMetadata* AMarkers,
                             std::span<const TFbParam> AParams);

}  // namespace vantiso::fb
