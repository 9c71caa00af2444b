// The inside of a TFbConnection: its attachment, the client library it came from and the
// watchdog that cancels a statement past the limit. Internal to the access layer: TFbQuery runs
// its statements through it. Same threads as TFbConnection (fb_connection.h).
#pragma once

#include <firebird/Interface.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/firebird/fb_client.h"
#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_handles.h"
#include "platform/firebird/fb_watchdog.h"

namespace vantiso {

class TFbConnection::TImpl {
 public:
  TImpl(TFbConnectionParams AParams, std::chrono::milliseconds ATimeout);
  ~TImpl() { Disconnect(); }

  const TFbConnectionParams& Params() const { return FParams; }
  std::chrono::milliseconds Timeout() const { return FWatchdog.Limit(); }
  bool ConvertText() const { return FConvertText; }
  const std::string& CharacterSet() const { return FCharacterSet; }
  bool Connected() const { return static_cast<bool>(FAttachment); }
  Firebird::IAttachment* Attachment() const { return FAttachment.Get(); }
  const fb::TFbClient& Client() const { return *FClient; }
  fb::TFbWatchdog& Watchdog() { return FWatchdog; }

  void Connect();
  void Disconnect();
  // Whether the next step of a connect is to ask the database for its default character set
  // (Utf8ForUnicodeDatabases, not asked yet, not UTF8 already).
  bool MustAskCharacterSet() const;
  // Takes the database's answer (empty when it could not tell): a Unicode database is attached
  // again in UTF8, and the question is not asked again. Throws TFailure.
  void SpeakAsTheDatabase(const std::string& ADefaultCharacterSet);

  // Runs AWork, calls that end what an operation left on the server (closing a cursor, freeing a
  // statement, ending a transaction), under a short limit of their own: a server that answers
  // none of them within it loses the attachment instead of holding the caller, whatever thread
  // waits for that caller (a stop, a restart, the end of the program). Without an attachment the
  // server is not asked, and AForget releases what is left on our side only.
  template <class TWork, class TForget>
  void EndOperation(TWork&& AWork, TForget&& AForget) {
    if (!FAttachment) {
      AForget();
      return;
    }
    FWatchdog.Arm(kEndLimit);
    AWork();
    const fb::TFbWatchdog::TOutcome outcome = FWatchdog.Disarm();
    if (outcome == fb::TFbWatchdog::TOutcome::Forced) {
      AForget();
      DropAttachment();
    } else if (outcome == fb::TFbWatchdog::TOutcome::Cancelled) {
      ClearPendingCancel();
    }
  }

  // The attachment is gone (dropped by the server, or closed under a runaway fetch): there is
  // nothing left to detach from.
  void DropAttachment() {
    FCancelTarget.store(nullptr, std::memory_order_release);
    FAttachment.Reset();
  }

  // A cancel that reached the server after the operation it was meant for ended would stay
  // pending on the attachment and stop the next one; disabling cancels clears it.
  void ClearPendingCancel();

  TFailure TimeoutFailure() const;
  static TFailure CancelledFailure();

 private:
  // The attach's parameters, speaking ACharacterSet. Needs FClient.
  std::vector<unsigned char> Dpb(const std::string& ACharacterSet) const;
  // Attaches in ACharacterSet on a thread of its own, given up at once when the abort check says
  // so; throws TFailure.
  void Attach(const std::string& ACharacterSet);

  // Runs on the watchdog's thread while an operation is armed, so the attachment is alive.
  // Forcing closes the client's side of the connection, which ends any call blocked on it.
  void CancelRunningOperation(bool AForce);

  // How long the calls that end an operation (and a detach) may wait for the server; past it, and
  // the cancel grace, the attachment is closed on our side only. A server that is there answers
  // them in milliseconds, or at once after a cancel when it was still busy with a prefetch.
  static constexpr std::chrono::milliseconds kEndLimit{2000};

  // Constant after construction
  const TFbConnectionParams FParams;
  // What the connection speaks; changed only by Connect (a Unicode database found).
  std::string FCharacterSet;
  bool FConvertText;                // the connection speaks Windows-1252; the service UTF-8
  bool FCharacterSetKnown = false;  // Utf8ForUnicodeDatabases: the database was asked

  const fb::TFbClient* FClient = nullptr;  // set by the first Connect; the library stays loaded
  fb::TFbHandle<Firebird::IAttachment> FAttachment;
  // The attachment the watchdog may cancel; null while there is none.
  std::atomic<Firebird::IAttachment*> FCancelTarget{nullptr};
  // Last member: destroyed (its thread joined) first.
  fb::TFbWatchdog FWatchdog;
};

}  // namespace vantiso
