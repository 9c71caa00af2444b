#include "platform/firebird/fb_input_message.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/failure.h"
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
  for (std::size_t i = 0; i < AParams.size(); ++i) {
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
    // "+ 1": nullable, since a value may be NULL whatever the marker's column allows.
    builder->setType(AStatus, i, SQL_VARYING + 1);
    builder->setSubType(AStatus, i, 0);
    builder->setScale(AStatus, i, 0);
    builder->setCharSet(AStatus, i, kCharsetConnection);
    builder->setLength(AStatus, i, static_cast<unsigned>(texts[i].size()));
  }
  FMetadata.Reset(builder->getMetadata(AStatus));
  FBuffer.assign(FMetadata->getMessageLength(AStatus), 0);
  for (unsigned i = 0; i < count; ++i) {
    const std::int16_t null = AParams[i].IsNull() ? -1 : 0;
    std::memcpy(FBuffer.data() + FMetadata->getNullOffset(AStatus, i), &null, sizeof null);
    const auto length = static_cast<std::uint16_t>(texts[i].size());
    unsigned char* value = FBuffer.data() + FMetadata->getOffset(AStatus, i);
    std::memcpy(value, &length, sizeof length);
    std::memcpy(value + sizeof length, texts[i].data(), texts[i].size());
  }
}

}  // namespace vantiso::fb
