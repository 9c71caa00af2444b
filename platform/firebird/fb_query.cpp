#include "platform/firebird/fb_query.h"

#include <firebird/Interface.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/firebird/fb_client.h"
#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_connection_impl.h"
#include "platform/firebird/fb_field_names.h"
#include "platform/firebird/fb_handles.h"
#include "platform/firebird/fb_input_message.h"
#include "platform/firebird/fb_session.h"
#include "platform/firebird/fb_types.h"
#include "platform/firebird/fb_watchdog.h"
#include "platform/text/text.h"

namespace vantiso {

using fb::TFbHandle;
using Firebird::FbException;
using Firebird::IAttachment;
using Firebird::IMessageMetadata;
using Firebird::IStatus;

namespace {

constexpr unsigned kDialect = SQL_DIALECT_V6;

// Read-only, read-committed, record-version, wait: the database itself refuses every write
// (procedures that insert, SELECT ... WITH LOCK), whatever the statement is.
constexpr unsigned char kReadOnlyTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                          isc_tpb_rec_version, isc_tpb_wait};

template <class T>
T Load(const unsigned char* ASource) {
  T value;
  std::memcpy(&value, ASource, sizeof value);
  return value;
}

}  // namespace

class TFbQuery::TImpl {
 public:
  explicit TImpl(TFbConnection::TImpl& AConnection) : FConnection(AConnection) {}
  ~TImpl() { Close(); }

  // AParams: none for a statement opened without an input message.
  void Open(std::string_view ASql, std::optional<std::span<const TFbParam>> AParams);
  bool Eof() const { return FEof; }
  void Next() {
    if (!FEof) Guarded([this] { FetchRow(); });
  }

  int FieldCount() const { return static_cast<int>(FFields.size()); }
  const std::string& FieldName(int AIndex) const { return Field(AIndex).Name; }
  TFbColumnDescription ColumnDescription(int AIndex);

  std::string_view FieldBytes(int AIndex, std::size_t AMaxBytes);
  void ReadBlob(int AIndex, const std::function<void(std::string_view)>& ASegment);

  TFbRowView RowView() const {
    return TFbRowView(FRow.data(), FLayouts.data(), static_cast<int>(FLayouts.size()));
  }

 private:
  struct TField {
    std::string Name;
    unsigned Type = 0;  // the SQL type as the row buffer holds it
    std::string Blob;   // the current row's BLOB; its capacity is kept from row to row
  };

  void CheckIndex(int AIndex) const {
    if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= FFields.size()) {
      throw TFailure("Field index " + std::to_string(AIndex) + " out of range", kKindDbAccess);
    }
  }
  const TField& Field(int AIndex) const {
    CheckIndex(AIndex);
    return FFields[static_cast<std::size_t>(AIndex)];
  }
  const TFbFieldLayout& Layout(int AIndex) const {
    CheckIndex(AIndex);
    return FLayouts[static_cast<std::size_t>(AIndex)];
  }
  [[noreturn]] void WrongType(int AIndex, const char* AWanted) const {
    throw TFailure("The field " + Field(AIndex).Name + " cannot be read as " + AWanted,
                   kKindDbAccess);
  }

  Firebird::ThrowStatusWrapper* Status() { return &*FStatus; }
  // The output metadata the rows are fetched by: the one the server described, or one with the
  // types FetchTypeOf names in place of a later server's that the session did not bind (the
  // described one then kept in FDescribed).
  TFbHandle<IMessageMetadata> FetchMetadata();
  // Lays out the fields (names, kinds, offsets) and the row buffer by the fetch metadata.
  void Describe();
  void FetchRow() { FEof = FCursor->fetchNext(Status(), FRow.data()) != IStatus::RESULT_OK; }
  std::string_view ReadBlob(TField& AField, unsigned AOffset, std::size_t AMaxBytes);
  // Reads the BLOB whose id lies at AOffset of the row, handing each segment to ASegment until it
  // returns false or the BLOB ends.
  template <class TSink>
  void ReadSegments(unsigned AOffset, TSink&& ASegment);

  // Runs AWork (calls into the client library) under the statement limit and turns what it
  // raises into the layer's failures, leaving the query closed.
  template <class TWork>
  void Guarded(TWork&& AWork);
  using TOutcome = fb::TFbWatchdog::TOutcome;
  [[noreturn]] void Fail(TOutcome AOutcome, IStatus* AStatus);
  // Ends the statement and its transaction after a failure; ALost: the attachment is gone,
  // so the server is not asked.
  void Abandon(bool ALost);
  void Close();
  // Closes the cursor, frees the statement and ends the transaction (ACommit: by a commit,
  // otherwise a rollback), none of it waiting long on the server.
  void End(bool ACommit);
  // Releases the cursor, statement and transaction on our side only.
  void Forget();

  TFbConnection::TImpl& FConnection;
  TFbHandle<IStatus> FStatusHandle;
  std::optional<Firebird::ThrowStatusWrapper> FStatus;

  TFbHandle<Firebird::ITransaction> FTransaction;
  TFbHandle<Firebird::IStatement> FStatement;
  TFbHandle<Firebird::IMessageMetadata> FMetadata;
  // The output metadata as the server described it, when the fetch types differ from it (a later
  // server's types that the session did not bind); otherwise FMetadata is that too.
  TFbHandle<Firebird::IMessageMetadata> FDescribed;
  TFbHandle<Firebird::IResultSet> FCursor;
  std::vector<unsigned char> FRow;  // one output message, laid out by FMetadata
  std::vector<TField> FFields;
  std::vector<TFbFieldLayout> FLayouts;  // one per field, beside FFields, for TFbRowView
  // Where BLOB segments land before they are appended to the field's bytes; allocated on the
  // first BLOB and kept for the query's life.
  std::vector<char> FSegment;
  bool FEof = true;
};

template <class TWork>
void TFbQuery::TImpl::Guarded(TWork&& AWork) {
  fb::TFbWatchdog& watchdog = FConnection.Watchdog();
  // Told to stop between two steps: the next one does not start. The query is closed as usual
  // by its owner.
  if (watchdog.Aborted()) throw TFbConnection::TImpl::CancelledFailure();
  watchdog.Arm();
  try {
    AWork();
  } catch (const FbException& error) {
    Fail(watchdog.Disarm(), error.getStatus());
  } catch (...) {
    const TOutcome outcome = watchdog.Disarm();
    if (outcome == TOutcome::Cancelled) FConnection.ClearPendingCancel();
    Abandon(outcome == TOutcome::Forced);
    if (outcome == TOutcome::Forced) FConnection.DropAttachment();
    throw;
  }
  const TOutcome outcome = watchdog.Disarm();
  if (outcome != TOutcome::InTime) Fail(outcome, nullptr);
}

void TFbQuery::TImpl::Fail(TOutcome AOutcome, IStatus* AStatus) {
  const bool lost =
      AOutcome == TOutcome::Forced || (AStatus != nullptr && fb::IsAttachmentLost(AStatus));
  // A time-out (or a cancel on request) stays one even when the forced end of it cost the
  // attachment.
  TFailure failure =
      AOutcome == TOutcome::InTime
          ? fb::FailureFromStatus(FConnection.Client(), AStatus,
                                  lost ? TFailureCause::ConnectionLost : TFailureCause::Other)
      : FConnection.Watchdog().Aborted() ? TFbConnection::TImpl::CancelledFailure()
                                         : FConnection.TimeoutFailure();
  if (AOutcome == TOutcome::Cancelled && !lost) FConnection.ClearPendingCancel();
  Abandon(lost);
  if (lost) FConnection.DropAttachment();
  throw failure;
}

void TFbQuery::TImpl::Abandon(bool ALost) {
  FEof = true;
  if (ALost) {
    Forget();
    return;
  }
  End(false);
}

void TFbQuery::TImpl::Close() {
  FEof = true;
  // Nothing was written, so commit and rollback end the transaction alike.
  if (FTransaction) End(true);
  FMetadata.Reset();
  FDescribed.Reset();
  FFields.clear();
  FLayouts.clear();
  FRow.clear();
}

void TFbQuery::TImpl::End(bool ACommit) {
  FConnection.EndOperation(
      [&] {
        Firebird::IMaster* master = FConnection.Client().Master();
        using Firebird::CheckStatusWrapper;
        fb::CloseQuietly(FCursor, master, [](auto* ACursor, CheckStatusWrapper* AStatus) {
          ACursor->close(AStatus);
        });
        fb::CloseQuietly(FStatement, master, [](auto* AStatement, CheckStatusWrapper* AStatus) {
          AStatement->free(AStatus);
        });
        fb::CloseQuietly(FTransaction, master,
                         [ACommit](auto* ATransaction, CheckStatusWrapper* AStatus) {
                           if (ACommit) {
                             ATransaction->commit(AStatus);
                           } else {
                             ATransaction->rollback(AStatus);
                           }
                         });
      },
      [this] { Forget(); });
}

void TFbQuery::TImpl::Forget() {
  FCursor.Reset();
  FStatement.Reset();
  FTransaction.Reset();
}

void TFbQuery::TImpl::Open(std::string_view ASql,
                           std::optional<std::span<const TFbParam>> AParams) {
  Close();
  if (!FConnection.Connected()) {
    throw TFailure("The database connection is not open", kKindDbAccess);
  }
  if (!FStatusHandle) {
    FStatusHandle.Reset(FConnection.Client().Master()->getStatus());
    FStatus.emplace(FStatusHandle.Get());
  }
  const std::string sql = FConnection.ConvertText() ? Utf8ToWin1252(ASql) : std::string(ASql);
  Guarded([&] {
    IAttachment* attachment = FConnection.Attachment();
    FTransaction.Reset(attachment->startTransaction(Status(), sizeof kReadOnlyTpb, kReadOnlyTpb));
    FStatement.Reset(attachment->prepare(Status(), FTransaction.Get(),
                                         static_cast<unsigned>(sql.size()), sql.data(), kDialect,
                                         Firebird::IStatement::PREPARE_PREFETCH_METADATA));
    if ((FStatement->getFlags(Status()) & Firebird::IStatement::FLAG_HAS_CURSOR) == 0) {
      throw TFailure("The statement returns no result set", kKindDbAccess);
    }
    Describe();
    TFbHandle<IMessageMetadata> markers;
    fb::TFbInputMessage input;
    if (AParams) {
      markers.Reset(FStatement->getInputMetadata(Status()));
      input = fb::TFbInputMessage(Status(), markers.Get(), *AParams, FConnection.ConvertText());
    }
    try {
      FCursor.Reset(FStatement->openCursor(Status(), FTransaction.Get(), input.Metadata(),
                                           input.Buffer(), FMetadata.Get(), 0));
      // The client library sends the statement's start with its first fetch, so a value the
      // server refuses shows here too.
      FetchRow();
    } catch (const FbException& error) {
      if (AParams && fb::IsConversionError(error.getStatus())) {
        fb::BlameUnconvertibleParam({Status(), FConnection.Attachment(), FTransaction.Get(),
                                     FConnection.Client(), FConnection.ConvertText()},
                                    markers.Get(), *AParams);
      }
      throw;
    }
  });
}

TFbHandle<IMessageMetadata> TFbQuery::TImpl::FetchMetadata() {
  TFbHandle<IMessageMetadata> metadata(FStatement->getOutputMetadata(Status()));
  const unsigned count = metadata->getCount(Status());
  TFbHandle<Firebird::IMetadataBuilder> builder;
  for (unsigned i = 0; i < count; ++i) {
    const std::optional<fb::TFbFetchType> fetch = fb::FetchTypeOf(metadata->getType(Status(), i));
    if (!fetch) continue;
    if (!builder) builder.Reset(metadata->getBuilder(Status()));
    builder->setType(Status(), i, fetch->Type);
    builder->setLength(Status(), i, fetch->Length);
    builder->setScale(Status(), i, 0);
  }
  if (!builder) return metadata;
  FDescribed = std::move(metadata);
  return TFbHandle<IMessageMetadata>(builder->getMetadata(Status()));
}

void TFbQuery::TImpl::Describe() {
  TFbHandle<IMessageMetadata> metadata = FetchMetadata();
  const unsigned count = metadata->getCount(Status());
  FFields.resize(count);
  FLayouts.resize(count);
  TFbFieldNames names;
  for (unsigned i = 0; i < count; ++i) {
    TField& field = FFields[i];
    TFbFieldLayout& layout = FLayouts[i];
    const char* alias = metadata->getAlias(Status(), i);
    std::string name = alias != nullptr && *alias != '\0' ? alias : metadata->getField(Status(), i);
    if (FConnection.ConvertText()) name = Win1252ToUtf8(name);

    const fb::TFbDescribedColumn column{
        metadata->getType(Status(), i), metadata->getSubType(Status(), i),
        metadata->getScale(Status(), i), metadata->getCharSet(Status(), i) & 0xFF};
    const std::optional<TFbFieldLayout> described =
        fb::FieldLayoutOf(column, metadata->getLength(Status(), i), FConnection.ConvertText());
    if (!described) {
      throw TFailure("Column " + name +
                         " has a type this service cannot read (Firebird type code " +
                         std::to_string(column.Type) + ")",
                     kKindDbAccess);
    }
    layout = *described;
    layout.Offset = metadata->getOffset(Status(), i);
    layout.NullOffset = metadata->getNullOffset(Status(), i);
    field.Type = column.Type;
    field.Name = names.Add(std::move(name));
  }

  FRow.assign(metadata->getMessageLength(Status()), 0);
  FMetadata = std::move(metadata);
}

TFbColumnDescription TFbQuery::TImpl::ColumnDescription(int AIndex) {
  CheckIndex(AIndex);
  IMessageMetadata* metadata = FDescribed ? FDescribed.Get() : FMetadata.Get();
  const auto index = static_cast<unsigned>(AIndex);
  auto text = [this](const char* AText) {
    const std::string bytes = AText != nullptr ? AText : "";
    return FConnection.ConvertText() ? Win1252ToUtf8(bytes) : bytes;
  };
  TFbColumnDescription column;
  try {
    column.Type = metadata->getType(Status(), index);
    column.SubType = metadata->getSubType(Status(), index);
    column.Scale = metadata->getScale(Status(), index);
    column.Length = metadata->getLength(Status(), index);
    column.CharSet = metadata->getCharSet(Status(), index) & 0xFF;
    column.Nullable = metadata->isNullable(Status(), index);
    column.Relation = text(metadata->getRelation(Status(), index));
    column.Field = text(metadata->getField(Status(), index));
  } catch (const FbException& error) {
    throw fb::FailureFromStatus(FConnection.Client(), error.getStatus());
  }
  return column;
}

std::string_view TFbQuery::TImpl::FieldBytes(int AIndex, std::size_t AMaxBytes) {
  const TFbFieldLayout& layout = Layout(AIndex);
  switch (layout.Storage) {
    case TFbStorage::FixedText:
    case TFbStorage::VarText:
      return RowView().Bytes(AIndex);
    case TFbStorage::Blob:
      return ReadBlob(FFields[static_cast<std::size_t>(AIndex)], layout.Offset, AMaxBytes);
    default:
      break;
  }
  if (FFields[static_cast<std::size_t>(AIndex)].Type == SQL_ARRAY) return "(ARRAY)";
  if (layout.Kind == TFbFieldKind::Other) return "(UNSUPPORTED)";
  WrongType(AIndex, "bytes");
}

template <class TSink>
void TFbQuery::TImpl::ReadSegments(unsigned AOffset, TSink&& ASegment) {
  // The remote client stages every segment in a buffer of the size asked for; above 32 KiB
  // that buffer is mapped and unmapped afresh on each call, which cost about a millisecond per
  // BLOB. Reading into a buffer of our own, kept for the query, also spares growing and
  // zero-filling a string ahead of each read: only the bytes received are handed on.
  constexpr std::size_t kSegment = 32 * 1024;
  if (FSegment.empty()) FSegment.resize(kSegment);
  auto id = Load<ISC_QUAD>(FRow.data() + AOffset);
  Guarded([&] {
    TFbHandle<Firebird::IBlob> blob(
        FConnection.Attachment()->openBlob(Status(), FTransaction.Get(), &id, 0, nullptr));
    for (;;) {
      unsigned got = 0;
      const int result =
          blob->getSegment(Status(), static_cast<unsigned>(kSegment), FSegment.data(), &got);
      if (!ASegment(std::string_view(FSegment.data(), got))) break;
      if (result == IStatus::RESULT_NO_DATA) break;
    }
    blob->close(Status());
    blob.Forget();
  });
}

std::string_view TFbQuery::TImpl::ReadBlob(TField& AField, unsigned AOffset,
                                           std::size_t AMaxBytes) {
  std::string& bytes = AField.Blob;
  bytes.clear();
  bool tooLarge = false;
  ReadSegments(AOffset, [&](std::string_view ASegment) {
    bytes.append(ASegment);
    tooLarge = bytes.size() > AMaxBytes;
    return !tooLarge;
  });
  if (tooLarge) {
    bytes.clear();
    bytes.shrink_to_fit();
    throw TFailure(
        "The BLOB " + AField.Name + " is longer than " + std::to_string(AMaxBytes) + " bytes",
        kKindDbAccess, TFailureCause::TooLarge);
  }
  return bytes;
}

// What the caller's sink throws is kept until the BLOB is closed, so that it neither leaves the
// BLOB open nor reads as a failure of the statement (which would end the query).
void TFbQuery::TImpl::ReadBlob(int AIndex, const std::function<void(std::string_view)>& ASegment) {
  const TFbFieldLayout& layout = Layout(AIndex);
  if (layout.Storage != TFbStorage::Blob) WrongType(AIndex, "BLOB");
  std::exception_ptr failure;
  ReadSegments(layout.Offset, [&](std::string_view ABytes) {
    try {
      ASegment(ABytes);
      return true;
    } catch (...) {
      failure = std::current_exception();
      return false;
    }
  });
  if (failure) std::rethrow_exception(failure);
}

TFbQuery::TFbQuery(TFbConnection& AConnection)
    : FImpl(std::make_unique<TImpl>(*AConnection.FImpl)) {}

TFbQuery::~TFbQuery() = default;

void TFbQuery::Open(std::string_view ASql) { FImpl->Open(ASql, std::nullopt); }
void TFbQuery::Open(std::string_view ASql, std::span<const TFbParam> AParams) {
  FImpl->Open(ASql, AParams);
}
bool TFbQuery::Eof() const { return FImpl->Eof(); }
void TFbQuery::Next() { FImpl->Next(); }
int TFbQuery::FieldCount() const { return FImpl->FieldCount(); }
const std::string& TFbQuery::FieldName(int AIndex) const { return FImpl->FieldName(AIndex); }
TFbColumnDescription TFbQuery::ColumnDescription(int AIndex) const {
  return FImpl->ColumnDescription(AIndex);
}
std::string_view TFbQuery::FieldBytes(int AIndex, std::size_t AMaxBytes) const {
  return FImpl->FieldBytes(AIndex, AMaxBytes);
}
void TFbQuery::ReadBlob(int AIndex, const std::function<void(std::string_view)>& ASegment) const {
  FImpl->ReadBlob(AIndex, ASegment);
}
TFbRowView TFbQuery::RowView() const { return FImpl->RowView(); }

std::string ServerVersion(TFbConnection& AConnection) {
  TFbQuery query(AConnection);
  query.Open("SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE");
  if (query.Eof()) throw TFailure("The server did not say its version", kKindDbAccess);
  return std::string(query.FieldBytes(0));
}

std::string SessionDescription(TFbConnection& AConnection) {
  const std::string version = ServerVersion(AConnection);
  std::string text = "Firebird " + version;
  if (std::atoi(version.c_str()) < 4) return text;
  TFbQuery query(AConnection);
  query.Open("SELECT RDB$GET_CONTEXT('SYSTEM', 'SESSION_TIMEZONE') FROM RDB$DATABASE");
  const std::string zone = query.Eof() ? std::string("?") : std::string(query.FieldBytes(0));
  return text + " (" + fb::kSessionBinding + "; fuso " + zone + ")";
}

}  // namespace vantiso
