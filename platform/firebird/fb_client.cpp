/*
 * Holds the process's Firebird client library and turns status vectors into TFailure objects.
 * FbClient creates one TFbClient and hands out that same object; FailureFromStatus uses it to
 * format the message, then adds a cause, the SQLSTATE and the first error code. The functions that
 * classify errors share HasError, which looks through the whole vector, so a code counts wherever
 * it stands.
 */
#include "platform/firebird/fb_client.h"

#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/firebird/fb_client_loader.h"
#include "platform/text/text.h"

namespace vantiso::fb {

TFbClient::TFbClient(const std::string& ALibrary) {
  TLoadedClient loaded = LoadClientLibrary(ALibrary);
  FMaster = loaded.GetMaster();
  FUtil = FMaster->getUtilInterface();
  FPath = std::move(loaded.Path);
  FVersion = std::move(loaded.Version);
  FSqlState = loaded.SqlState;
}

std::string TFbClient::SqlState(Firebird::IStatus* AStatus) const {
  if (FSqlState == nullptr) return {};
  char state[8] = {};
  FSqlState(state, AStatus->getErrors());
  // An SQLSTATE has five characters; this ends the text there whatever the library wrote after
  // them.
  state[5] = '\0';
  return state;
}

const TFbClient& FbClient() {
  static std::mutex lock;
  static std::optional<TFbClient> client;
  std::lock_guard guard(lock);
  // If the constructor throws, the optional stays empty and the guard releases the lock, which is
  // what lets a later call try again. Once filled it is never reset, so the returned reference
  // stays valid.
  if (!client) client.emplace(kClientLibrary);
  return *client;
}

namespace {

// Whether any error code in AStatus is one of ACodes.
bool HasError(Firebird::IStatus* AStatus, std::initializer_list<intptr_t> ACodes) {
  const intptr_t* item = AStatus->getErrors();
  while (*item != isc_arg_end) {
    const intptr_t tag = item[0];
    if (tag == isc_arg_gds && std::find(ACodes.begin(), ACodes.end(), item[1]) != ACodes.end()) {
      return true;
    }
    // Entries are a tag and a value, except isc_arg_cstring, which has a length and a pointer
    // after its tag. Stepping by two there would take the pointer for the next tag.
    item += tag == isc_arg_cstring ? 3 : 2;
  }
  return false;
}

// The first error code in AStatus; 0 when it holds none.
long long FirstErrorCode(Firebird::IStatus* AStatus) {
  const intptr_t* item = AStatus->getErrors();
  while (*item != isc_arg_end) {
    const intptr_t tag = item[0];
    if (tag == isc_arg_gds) return static_cast<long long>(item[1]);
    item += tag == isc_arg_cstring ? 3 : 2;
  }
  return 0;
}

}  // namespace

TFailure FailureFromStatus(const TFbClient& AClient, Firebird::IStatus* AStatus,
                           TFailureCause ACause) {
  std::vector<char> buffer(2048);
  for (;;) {
    const unsigned length =
        AClient.Util()->formatStatus(buffer.data(), static_cast<unsigned>(buffer.size()), AStatus);
    // formatStatus cuts the text to fit; a text that fills the buffer may have been cut.
    if (length + 1 < buffer.size() || buffer.size() >= 65536) {
      std::string text(buffer.data(), std::min<std::size_t>(length, buffer.size() - 1));
      // Trailing line ends and blanks go before the test for empty text, so a message of nothing
      // else gets the fallback wording.
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
      }
      // Names inside the server's messages arrive in the connection's character set.
      if (!IsValidUtf8(text)) text = Win1252ToUtf8(text);
      if (text.empty()) text = "Unknown Firebird error";
      TFailure failure(text, kKindFirebird,
                       ACause == TFailureCause::Other ? ServerErrorCause(AStatus) : ACause);
      failure.WithServerReport(AClient.SqlState(AStatus), FirstErrorCode(AStatus));
      return failure;
    }
    // The buffer grows from 2048 to 8192, 32768 and 131072 bytes; the last is past the 65536
    // limit, so the loop ends there even if the text was cut.
    buffer.resize(buffer.size() * 4);
  }
}

TFailureCause ServerErrorCause(Firebird::IStatus* AStatus) {
  // The order decides when a vector holds codes of several groups: a refused login wins over a
  // missing right, and both win over an unreachable server.
  if (HasError(AStatus, {isc_login, isc_login_error})) return TFailureCause::Login;
  if (HasError(AStatus, {isc_no_priv})) return TFailureCause::Permission;
  if (HasError(AStatus, {isc_network_error, isc_net_connect_err, isc_net_lookup_err,
                         isc_connect_reject, isc_unavailable, isc_shutdown, isc_shutinprog,
                         isc_io_error, isc_io_open_err, isc_io_access_err, isc_bad_db_format,
                         isc_wrong_ods, isc_conn_lost, isc_lost_db_connection})) {
    return TFailureCause::Unavailable;
  }
  return TFailureCause::Other;
}

bool IsAttachmentLost(Firebird::IStatus* AStatus) {
  // Narrower than the Unavailable group above: an I/O error or a bad database format does not by
  // itself count as a lost attachment.
  return HasError(AStatus,
                  {isc_network_error, isc_net_read_err, isc_net_write_err, isc_conn_lost,
                   isc_lost_db_connection, isc_shutdown, isc_att_shutdown, isc_bad_db_handle});
}

bool IsConversionError(Firebird::IStatus* AStatus) {
  return HasError(AStatus, {isc_convert_error, isc_arith_except, isc_numeric_out_of_range,
                            isc_string_truncation, isc_date_range_exceeded,
                            isc_transliteration_failed, isc_malformed_string});
}

}  // namespace vantiso::fb
