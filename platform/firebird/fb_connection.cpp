#include "platform/firebird/fb_connection.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/firebird/fb_connection_impl.h"
#include "platform/firebird/fb_query.h"
#include "platform/firebird/fb_session.h"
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

// Connection parameters of Firebird 4 and later (isc_dpb_session_time_zone, isc_dpb_set_bind,
// isc_dpb_decfloat_traps), which this client's headers do not name.
constexpr unsigned char kDpbSessionTimeZone = 91;
constexpr unsigned char kDpbSetBind = 93;
constexpr unsigned char kDpbDecFloatTraps = 95;

bool IsWin1252(const std::string& ACharacterSet) { return AsciiUpper(ACharacterSet) == "WIN1252"; }

// "host/port:path" reaches the server over TCP even for localhost; an IPv6 address goes in
// brackets so that its colons are not taken for the path's.
std::string ConnectionString(const TFbConnectionParams& AParams) {
  std::string host = AParams.Server.empty() ? std::string("localhost") : AParams.Server;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return host + "/" + std::to_string(AParams.Port) + ":" + AParams.Database;
}

// One attach, run on a thread of its own and shared by that thread and the connect waiting for
// it. A connect that gives up marks it abandoned; the thread then closes whatever it gets.
struct TAttachAttempt {
  // Constant after construction
  const TFbClient* Client = nullptr;
  std::string Target;
  std::vector<unsigned char> Dpb;

  std::mutex Lock;
  std::condition_variable Done;
  // Guarded by Lock
  bool Finished = false;
  bool Abandoned = false;
  IAttachment* Attachment = nullptr;  // owned by the connect once Finished and not abandoned
  std::optional<TFailure> Failure;

  void Run() {
    TFbHandle<IStatus> status(Client->Master()->getStatus());
    Firebird::CheckStatusWrapper wrapper(status.Get());
    TFbHandle<Firebird::IProvider> provider(Client->Master()->getDispatcher());
    TFbHandle<IAttachment> attachment(provider->attachDatabase(
        &wrapper, Target.c_str(), static_cast<unsigned>(Dpb.size()), Dpb.data()));
    std::optional<TFailure> failure;
    if (wrapper.getState() & IStatus::STATE_ERRORS) {
      failure = fb::FailureFromStatus(*Client, status.Get());
    }
    {
      std::lock_guard guard(Lock);
      Finished = true;
      if (!Abandoned) {
        Attachment = attachment.Forget();
        Failure = std::move(failure);
      }
    }
    Done.notify_all();
    fb::CloseQuietly(attachment, Client->Master(),
                     [](IAttachment* AAttachment, Firebird::CheckStatusWrapper* AStatus) {
                       AAttachment->detach(AStatus);
                     });
  }
};

bool IsUnicode(const std::string& ACharacterSet) {
  return ACharacterSet == "UTF8" || ACharacterSet == "UNICODE_FSS";
}

// The threads of attaches that their connect gave up. Each ends by itself within the connect
// time-out (the client library offers no way to interrupt an attach waiting for a silent server:
// even its own shutdown waits for it); adding one joins those that have ended. A process that ends
// through EndProcess never waits for the rest; one that returns from main joins them here (built
// after the client library was loaded, so before the library's own clean-up).
class TAbandonedAttaches {
 public:
  ~TAbandonedAttaches() {
    for (TEntry& entry : FEntries) entry.Thread.join();
  }
  void Add(std::thread AThread, std::shared_ptr<TAttachAttempt> AAttempt) {
    std::lock_guard guard(FLock);
    JoinFinished();
    FEntries.push_back({std::move(AThread), std::move(AAttempt)});
  }
  // Joins the attaches that have ended; true when none is left running.
  bool AllFinished() {
    std::lock_guard guard(FLock);
    JoinFinished();
    return FEntries.empty();
  }

 private:
  struct TEntry {
    std::thread Thread;
    std::shared_ptr<TAttachAttempt> Attempt;
  };
  void JoinFinished() {
    std::erase_if(FEntries, [](TEntry& AEntry) {
      {
        std::lock_guard finished(AEntry.Attempt->Lock);
        if (!AEntry.Attempt->Finished) return false;
      }
      AEntry.Thread.join();
      return true;
    });
  }

  std::mutex FLock;
  std::vector<TEntry> FEntries;  // guarded by FLock
};

TAbandonedAttaches& AbandonedAttaches() {
  static TAbandonedAttaches threads;
  return threads;
}

// Whether any connect has given up an attach in this process. Read by EndProcess, which must not
// build the list itself: built then, after the client library, it would be destroyed before it.
std::atomic<bool> GAnyAbandoned{false};

}  // namespace

std::string ClientLibraryDescription() {
  const TFbClient& client = fb::FbClient();
  return client.Path() + (client.Version().empty() ? "" : " (" + client.Version() + ")");
}

void EndProcess(int AExitCode) {
  if (GAnyAbandoned.load(std::memory_order_acquire) && !AbandonedAttaches().AllFinished()) {
    // An attach is still waiting inside the client library, and the library's exit handlers tear
    // down what it uses: end without running any.
    std::fflush(nullptr);
    std::_Exit(AExitCode);
  }
  std::exit(AExitCode);
}

TFbConnection::TImpl::TImpl(TFbConnectionParams AParams, std::chrono::milliseconds ATimeout)
    : FParams(std::move(AParams)),
      FCharacterSet(FParams.CharacterSet),
      FConvertText(IsWin1252(FParams.CharacterSet)),
      FWatchdog(ATimeout, kCancelGrace, [this](bool AForce) { CancelRunningOperation(AForce); }) {}

std::vector<unsigned char> TFbConnection::TImpl::Dpb(const std::string& ACharacterSet) const {
  TFbHandle<IStatus> status(FClient->Master()->getStatus());
  Firebird::ThrowStatusWrapper wrapper(status.Get());
  try {
    TFbHandle<Firebird::IXpbBuilder> dpb(
        FClient->Util()->getXpbBuilder(&wrapper, Firebird::IXpbBuilder::DPB, nullptr, 0));
    dpb->insertString(&wrapper, isc_dpb_user_name, FParams.UserName.c_str());
    dpb->insertString(&wrapper, isc_dpb_password, FParams.Password.c_str());
    dpb->insertString(&wrapper, isc_dpb_lc_ctype, ACharacterSet.c_str());
    // The same answer from every server through every client library (fb_session.h). The numbers
    // are the tags of later client libraries' headers, which a Firebird 3 one passes on as they
    // are and a Firebird 3 server ignores.
    dpb->insertString(&wrapper, kDpbSetBind, fb::kSessionBinding);
    dpb->insertString(&wrapper, kDpbDecFloatTraps, fb::kDecFloatTraps);
    dpb->insertString(&wrapper, kDpbSessionTimeZone, fb::UtcOffsetText(std::time(nullptr)).c_str());
    // Only the network client: the dispatcher would otherwise go on to the embedded engine after
    // a server's refusal, loading it into this process (and its exit handlers with it).
    dpb->insertString(&wrapper, isc_dpb_config, fb::kRemoteOnly);
    // Bounds the waits of the connection's opening, also on a server that accepts the connection
    // and then never answers (the client library's default is 180 s). A server that goes silent
    // later in the attach (inside its authentication's answers) is not bounded by it: the
    // connect's abort check gives such an attach up.
    if (FParams.ConnectTimeout.count() > 0) {
      dpb->insertInt(&wrapper, isc_dpb_connect_timeout,
                     static_cast<int>(FParams.ConnectTimeout.count()));
    }
    const unsigned char* buffer = dpb->getBuffer(&wrapper);
    return std::vector<unsigned char>(buffer, buffer + dpb->getBufferLength(&wrapper));
  } catch (const FbException& error) {
    throw fb::FailureFromStatus(*FClient, error.getStatus());
  }
}

void TFbConnection::TImpl::Connect() {
  if (FAttachment) return;
  const TFbClient& client = fb::FbClient();
  FClient = &client;
  if (AsciiUpper(FParams.Protocol) != "TCPIP") {
    throw TFailure("Unsupported protocol \"" + FParams.Protocol + "\": only TCPIP is available",
                   kKindDbAccess);
  }
  Attach(FCharacterSet);
}

bool TFbConnection::TImpl::MustAskCharacterSet() const {
  return FParams.Utf8ForUnicodeDatabases && !FCharacterSetKnown &&
         AsciiUpper(FCharacterSet) != "UTF8";
}

void TFbConnection::TImpl::SpeakAsTheDatabase(const std::string& ADefaultCharacterSet) {
  FCharacterSetKnown = true;
  if (!IsUnicode(AsciiUpper(ADefaultCharacterSet))) return;
  Disconnect();
  FCharacterSet = "UTF8";
  FConvertText = IsWin1252(FCharacterSet);
  Attach(FCharacterSet);
}

void TFbConnection::TImpl::Attach(const std::string& ACharacterSet) {
  auto attempt = std::make_shared<TAttachAttempt>();
  attempt->Client = FClient;
  attempt->Target = ConnectionString(FParams);
  attempt->Dpb = Dpb(ACharacterSet);

  std::thread thread([attempt] { attempt->Run(); });
  const std::chrono::milliseconds interval = FWatchdog.CheckInterval();
  std::unique_lock lock(attempt->Lock);
  while (!attempt->Finished) {
    if (FWatchdog.Aborted()) {
      attempt->Abandoned = true;
      lock.unlock();
      GAnyAbandoned.store(true, std::memory_order_release);
      AbandonedAttaches().Add(std::move(thread), std::move(attempt));
      throw CancelledFailure();
    }
    if (interval.count() > 0) {
      attempt->Done.wait_for(lock, interval);
    } else {
      attempt->Done.wait(lock);
    }
  }
  lock.unlock();
  thread.join();
  if (attempt->Failure) throw *attempt->Failure;
  FAttachment.Reset(attempt->Attachment);
  FCancelTarget.store(FAttachment.Get(), std::memory_order_release);
}

void TFbConnection::TImpl::Disconnect() {
  if (!FAttachment) return;
  // The extra reference keeps the object the watchdog may cancel alive until it is disarmed: a
  // detach that succeeds releases the attachment's own reference.
  FAttachment->addRef();
  TFbHandle<IAttachment> cancelTarget(FAttachment.Get());
  FWatchdog.Arm(kEndLimit);
  fb::CloseQuietly(FAttachment, FClient->Master(),
                   [](IAttachment* AAttachment, Firebird::CheckStatusWrapper* AStatus) {
                     AAttachment->detach(AStatus);
                   });
  FWatchdog.Disarm();
  FCancelTarget.store(nullptr, std::memory_order_release);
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
                  kKindDbAccess, TFailureCause::TimeOut)
      .WithLimit(FWatchdog.Limit());
}

void TFbConnection::TImpl::CancelRunningOperation(bool AForce) {
  IAttachment* attachment = FCancelTarget.load(std::memory_order_acquire);
  if (attachment == nullptr) return;
  TFbHandle<IStatus> status(FClient->Master()->getStatus());
  Firebird::CheckStatusWrapper wrapper(status.Get());
  attachment->cancelOperation(&wrapper, AForce ? fb_cancel_abort : fb_cancel_raise);
}

TFailure TFbConnection::TImpl::CancelledFailure() {
  return TFailure("The operation was cancelled", kKindDbAccess, TFailureCause::Cancelled);
}

TFbConnection::TFbConnection(TFbConnectionParams AParams, std::chrono::milliseconds ACommandTimeout)
    : FImpl(std::make_unique<TImpl>(std::move(AParams), ACommandTimeout)) {}

TFbConnection::~TFbConnection() = default;

const TFbConnectionParams& TFbConnection::Params() const { return FImpl->Params(); }
const std::string& TFbConnection::CharacterSet() const { return FImpl->CharacterSet(); }
std::chrono::milliseconds TFbConnection::CommandTimeout() const { return FImpl->Timeout(); }
void TFbConnection::Connect() {
  FImpl->Connect();
  if (!FImpl->MustAskCharacterSet()) return;
  // Asked as any statement, under its limit and the abort check. A refusal leaves the connection
  // speaking as it does; a time-out, an abort or a lost attachment fails the connect.
  std::string characterSet;
  try {
    TFbQuery query(*this);
    query.Open("SELECT TRIM(COALESCE(RDB$CHARACTER_SET_NAME, 'NONE')) FROM RDB$DATABASE");
    if (!query.Eof()) characterSet = query.FieldBytes(0);
  } catch (const TFailure& failure) {
    const TFailureCause cause = failure.Cause();
    if (cause == TFailureCause::TimeOut || cause == TFailureCause::Cancelled ||
        cause == TFailureCause::ConnectionLost || cause == TFailureCause::Unavailable) {
      FImpl->Disconnect();
      throw;
    }
  }
  FImpl->SpeakAsTheDatabase(characterSet);
}
bool TFbConnection::Connected() const { return FImpl->Connected(); }
void TFbConnection::Disconnect() { FImpl->Disconnect(); }

void TFbConnection::SetAbortCheck(std::function<bool()> ACheck,
                                  std::chrono::milliseconds AInterval) {
  FImpl->Watchdog().SetAbortCheck(std::move(ACheck), AInterval);
}

void TFbConnection::ClearAbortCheck() { FImpl->Watchdog().ClearAbortCheck(); }

}  // namespace vantiso
