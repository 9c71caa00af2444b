#include "platform/firebird/fb_connection.h"

#include <string>
#include <utility>

#include "platform/firebird/fb_connection_impl.h"
#include "platform/text/text.h"

namespace vantiso {

using fb::TFbClient;
using fb::TFbHandle;
using Firebird::FbException;
using Firebird::IAttachment;
using Firebird::IStatus;

namespace {

// How long a cancelled operation may take to stop before its connection is closed under it.
// A Firebird 3 server honours a cancel within milliseconds, but not while the client library
// has a further fetch of the same cursor in flight (it prefetches while rows are read): the
// cancel then waits behind that fetch, which runs to its end unless the connection is closed.
constexpr std::chrono::milliseconds kCancelGrace{1000};

bool IsWin1252(const std::string& ACharacterSet) { return AsciiUpper(ACharacterSet) == "WIN1252"; }

// "host/port:path" reaches the server over TCP even for localhost; an IPv6 address goes in
// brackets so that its colons are not taken for the path's.
std::string ConnectionString(const TFbConnectionParams& AParams) {
  std::string host = AParams.Server.empty() ? std::string("localhost") : AParams.Server;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return host + "/" + std::to_string(AParams.Port) + ":" + AParams.Database;
}

}  // namespace

TFbConnection::TImpl::TImpl(TFbConnectionParams AParams, std::chrono::milliseconds ATimeout)
    : FParams(std::move(AParams)),
      FConvertText(IsWin1252(FParams.CharacterSet)),
      FWatchdog(ATimeout, kCancelGrace, [this](bool AForce) { CancelRunningOperation(AForce); }) {}

void TFbConnection::TImpl::Connect() {
  if (FAttachment) return;
  const TFbClient& client = fb::FbClient();
  FClient = &client;
  if (AsciiUpper(FParams.Protocol) != "TCPIP") {
    throw TFailure("Unsupported protocol \"" + FParams.Protocol + "\": only TCPIP is available",
                   kKindDbAccess);
  }
  TFbHandle<IStatus> status(client.Master()->getStatus());
  Firebird::ThrowStatusWrapper wrapper(status.Get());
  try {
    TFbHandle<Firebird::IXpbBuilder> dpb(
        client.Util()->getXpbBuilder(&wrapper, Firebird::IXpbBuilder::DPB, nullptr, 0));
    dpb->insertString(&wrapper, isc_dpb_user_name, FParams.UserName.c_str());
    dpb->insertString(&wrapper, isc_dpb_password, FParams.Password.c_str());
    dpb->insertString(&wrapper, isc_dpb_lc_ctype, FParams.CharacterSet.c_str());
    if (FParams.ConnectTimeout.count() > 0) {
      dpb->insertInt(&wrapper, isc_dpb_connect_timeout,
                     static_cast<int>(FParams.ConnectTimeout.count()));
    }
    TFbHandle<Firebird::IProvider> provider(client.Master()->getDispatcher());
    const std::string target = ConnectionString(FParams);
    FAttachment.Reset(provider->attachDatabase(
        &wrapper, target.c_str(), dpb->getBufferLength(&wrapper), dpb->getBuffer(&wrapper)));
  } catch (const FbException& error) {
    throw fb::FailureFromStatus(client, error.getStatus());
  }
  FCancelTarget.store(FAttachment.Get(), std::memory_order_release);
}

void TFbConnection::TImpl::Disconnect() {
  if (!FAttachment) return;
  FCancelTarget.store(nullptr, std::memory_order_release);
  fb::CloseQuietly(FAttachment, FClient->Master(),
                   [](IAttachment* AAttachment, Firebird::CheckStatusWrapper* AStatus) {
                     AAttachment->detach(AStatus);
                   });
}

void TFbConnection::TImpl::ClearPendingCancel() {
  if (!FAttachment) return;
  TFbHandle<IStatus> status(FClient->Master()->getStatus());
  Firebird::CheckStatusWrapper wrapper(status.Get());
  FAttachment->cancelOperation(&wrapper, fb_cancel_disable);
  wrapper.init();
  FAttachment->cancelOperation(&wrapper, fb_cancel_enable);
}

TFailure TFbConnection::TImpl::TimeoutFailure() const {
  return TFailure("Statement timeout: the statement exceeded the time limit of " +
                      std::to_string(FWatchdog.Limit().count()) + " ms",
                  kKindDbAccess, TFailureCause::TimeOut);
}

void TFbConnection::TImpl::CancelRunningOperation(bool AForce) {
  IAttachment* attachment = FCancelTarget.load(std::memory_order_acquire);
  if (attachment == nullptr) return;
  TFbHandle<IStatus> status(FClient->Master()->getStatus());
  Firebird::CheckStatusWrapper wrapper(status.Get());
  attachment->cancelOperation(&wrapper, AForce ? fb_cancel_abort : fb_cancel_raise);
}

TFbConnection::TFbConnection(TFbConnectionParams AParams, std::chrono::milliseconds ACommandTimeout)
    : FImpl(std::make_unique<TImpl>(std::move(AParams), ACommandTimeout)) {}

TFbConnection::~TFbConnection() = default;

const TFbConnectionParams& TFbConnection::Params() const { return FImpl->Params(); }
std::chrono::milliseconds TFbConnection::CommandTimeout() const { return FImpl->Timeout(); }
void TFbConnection::Connect() { FImpl->Connect(); }
bool TFbConnection::Connected() const { return FImpl->Connected(); }
void TFbConnection::Disconnect() { FImpl->Disconnect(); }

}  // namespace vantiso
