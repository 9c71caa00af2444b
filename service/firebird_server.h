// TFirebirdServer is the query service as one object. It owns its parts and wires them together:
// the origin and Host policies, the database catalogue, the connection cache, the rate limiter,
// the answer slots, the service log, the query executor, the query route, the request gate and
// the HTTP listener that hands the gate its requests; it starts and stops them. Construction,
// Start, destruction and the properties belong to one controlling thread (the user-interface
// thread); requests are served on the listener's connection threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "catalogue/catalogue.h"
#include "platform/log.h"
#include "pool/connection_cache.h"
#include "service/answer_slots.h"
#include "service/host_policy.h"
#include "service/origin_policy.h"
#include "service/query_executor.h"
#include "service/query_route.h"
#include "service/rate_limiter.h"
#include "service/request_gate.h"
#include "service/server_options.h"
#include "service/service_log.h"
#include "settings/settings.h"

namespace vantiso {

class THttpListener;
struct THttpRequest;
struct THttpResponse;

// The service's port. The fixed start line ("Servidor HTTP v… iniciado na porta 8080"), the help
// and the window name it whatever port tests bind; the listening line and the port-in-use reason
// name the port actually used.
inline constexpr int kServicePort = 8080;

// Receives every log line of the service; it must outlive the service object.
using TServidorLogProc = TLogProc;

class TFirebirdServer {
 public:
  explicit TFirebirdServer(TServidorLogProc ALogProc, TServerOptions AOptions = {});
  ~TFirebirdServer();  // Stop, then release everything owned
  TFirebirdServer(const TFirebirdServer&) = delete;
  TFirebirdServer& operator=(const TFirebirdServer&) = delete;

  // True on success or when already active; false with the reason in LastError.
  bool Start();
  // Refuses requests still waiting for a database, lets running statements go on for the stop
  // grace and then cancels them, deactivates the listener (waiting for requests in progress),
  // then disconnects every cached connection. Returns within seconds whatever the database
  // servers do.
  void Stop();

  bool Active() const;
  int32_t RequestCount() const { return FGate.RequestCount(); }
  int32_t BlockedRequests() const { return FLog.BlockedRequests(); }
  int32_t DatabaseCount() const { return static_cast<int32_t>(FCatalogue.Size()); }
  const std::string& LastError() const { return FLastError; }
  // The port the listener is bound to (the options' port, or the one picked for port 0).
  uint16_t BoundPort() const;
  const TServerOptions& Options() const { return FOptions; }
  // The databases found at construction (vantiso-server --check reads it without starting).
  const TCatalogue& Catalogue() const { return FCatalogue; }
  // Why the Firebird client library could not be loaded at the last Start; empty when it was.
  const std::string& ClientLibraryProblem() const { return FClientLibraryProblem; }
  // The settings as read at construction (which files, too).
  const TSettings& Settings() const { return FSettings; }

  // The request handler; public so that the gate can be exercised without a network.
  void HandleRequest(const THttpRequest& ARequest, THttpResponse& AResponse);
  // The read-only statement guard; logs its one reason on refusal.
  bool IsSafeSelect(std::string_view ASql);

 private:
  // Reads the settings files and logs which; warns when others may read the password they hold or
  // change a machine's file, and logs each of the settings' warnings.
  TSettings LoadServiceSettings();
  void LogListeningAddresses();
  void LogClientLibrary();

  // Constant after construction (in this order: the settings' warning and the catalogue's lines
  // are logged while they are built)
  const TServerOptions FOptions;
  TServiceLog FLog;
  const TSettings FSettings;
  const TOriginPolicy FOriginPolicy;
  const THostPolicy FHostPolicy;
  const TCatalogue FCatalogue;

  // Parts shared by the connection threads; each guards itself.
  TConnectionCache FConnections;
  TRateLimiter FRateLimiter;
  // Answers past SmallAnswerBytes, and those past LargeAnswerBytes (see TServerOptions). Two
  // pools, so that a query holding a slot of the first while it waits for one of the second never
  // waits for a holder of the second: those wait for nothing but their readers.
  TAnswerSlots FAnswerSlots;
  TAnswerSlots FLargeAnswerSlots;
  // When Stop cancels the statements still running (steady-clock nanoseconds); far away until
  // Stop.
  std::atomic<int64_t> FStopCancelAt{INT64_MAX};
  TQueryExecutor FExecutor;
  TQueryRoute FQueryRoute;
  TRequestGate FGate;
  std::unique_ptr<THttpListener> FHTTPServer;

  // Written and read on the controlling thread only.
  std::string FLastError;

  // The start's look at each database's user (WarnAboutWritingUsers, database_users.h), on a
  // thread of its own so that a slow or unreachable database never holds up Start (the window
  // calls it on its user-interface thread); started by Start, given up and joined by Stop.
  std::atomic<bool> FUserCheckStop{false};
  std::string FClientLibraryProblem;
  std::thread FUserCheck;
};

}  // namespace vantiso
