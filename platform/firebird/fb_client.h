// The Firebird client library, loaded at run time, and the translation of its status vectors
// into failures. Internal to the access layer and the test helpers. Thread-safe: FbClient()
// loads the library once under a lock, and the master and utility interfaces it hands out may
// be used from any thread.
#pragma once

#include <firebird/Interface.h>

#include <string>

#include "platform/failure.h"

namespace vantiso::fb {

class TFbClient {
 public:
  // Loads ALibrary (kClientLibrary in production; Windows looks in the program folder, then the
  // Firebird installation folder, then the usual places) and resolves its entry point; throws
  // TFailure of kind "EDBAccessException" when either is missing. A loaded library is never
  // unloaded: its own exit handlers and threads live in it until the process ends.
  explicit TFbClient(const std::string& ALibrary);

  Firebird::IMaster* Master() const { return FMaster; }
  Firebird::IUtil* Util() const { return FUtil; }
  // The file that was loaded, and its own version text (empty when it gives none).
  const std::string& Path() const { return FPath; }
  const std::string& Version() const { return FVersion; }
  // The SQLSTATE the library gives the errors in AStatus (five characters); empty when it
  // cannot say.
  std::string SqlState(Firebird::IStatus* AStatus) const;

 private:
  std::string FPath;
  std::string FVersion;
  void (*FSqlState)(char*, const intptr_t*) = nullptr;
  Firebird::IMaster* FMaster = nullptr;
  Firebird::IUtil* FUtil = nullptr;
};

// The configuration entry (isc_dpb_config) that keeps an attach or a create to the network client:
// the embedded engine is never loaded into the process.
inline constexpr const char kRemoteOnly[] = "Providers=Remote";

// The process's client library, loaded on first use. A failed load is tried again on the next
// call, so installing the library later needs no restart.
const TFbClient& FbClient();

// Firebird's own text for the errors in AStatus, as a failure of kind "EIBNativeException" with
// ACause (the caller knows whether the errors cost it an attachment: IsAttachmentLost), carrying
// the server's SQLSTATE and first error code. With ACause Other, errors that say what kind of
// trouble this is give the cause instead: Login, Permission or Unavailable (ServerErrorCause).
TFailure FailureFromStatus(const TFbClient& AClient, Firebird::IStatus* AStatus,
                           TFailureCause ACause = TFailureCause::Other);

// The cause the errors in AStatus name: Login (user name or password refused), Permission (a
// right missing), Unavailable (the server or the database cannot be reached or opened); Other
// for everything else, a statement's own errors included.
TFailureCause ServerErrorCause(Firebird::IStatus* AStatus);

// Whether the errors in AStatus show that the server no longer holds the attachment (network
// failure, shutdown, the attachment killed), so that it can only be released, not reused.
bool IsAttachmentLost(Firebird::IStatus* AStatus);

// Whether the errors in AStatus say that a value could not be converted to the type it was meant
// for: a text that is no number, date or boolean, a number out of the type's range, a text longer
// than its type or not valid in its character set.
bool IsConversionError(Firebird::IStatus* AStatus);

}  // namespace vantiso::fb
