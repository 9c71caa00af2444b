// TFirebirdServer is the query service as one object: the HTTP listener, the database
// catalogue, the connection cache, the per-address rate limit, the request counters and the log
// callback. Construction, Start, destruction and the properties belong to one controlling
// thread (the user-interface thread); requests are served on the listener's connection threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "catalogue/database_config.h"
#include "service/server_options.h"

namespace vantiso {

class THttpListener;
struct THttpRequest;
struct THttpResponse;
class TJsonWriter;
class TFbConnection;

inline constexpr const char* kVersion = "1.0.0";
// The port the service's texts name (log line, port-in-use reason, window), whatever port tests
// bind.
inline constexpr int kServicePort = 8080;

// Receives every log line: the bare message and whether it is an error. Called on the thread
// that logs, from many threads at once; it must be safe for that and outlive the service object.
using TServidorLogProc = std::function<void(const std::string& AMsg, bool AIsError)>;

class TFirebirdServer {
 public:
  explicit TFirebirdServer(TServidorLogProc ALogProc, TServerOptions AOptions = {});
  ~TFirebirdServer();  // Stop, then release everything owned
  TFirebirdServer(const TFirebirdServer&) = delete;
  TFirebirdServer& operator=(const TFirebirdServer&) = delete;

  // True on success or when already active; false with the reason in LastError.
  bool Start();
  // Deactivates the listener (waiting for requests in progress), then disconnects every cached
  // connection.
  void Stop();

  bool Active() const;
  int32_t RequestCount() const { return FRequestCount.load(std::memory_order_relaxed); }
  int32_t BlockedRequests() const { return FBlockedRequests.load(std::memory_order_relaxed); }
  int32_t DatabaseCount() const { return static_cast<int32_t>(FDatabaseConfigs.size()); }
  const std::string& LastError() const { return FLastError; }
  // The port the listener is bound to (the options' port, or the one picked for port 0).
  uint16_t BoundPort() const;
  const TServerOptions& Options() const { return FOptions; }

  // The request handler; public so that the gate can be exercised without a network.
  void HandleRequest(const THttpRequest& ARequest, THttpResponse& AResponse);
  // The read-only statement guard; logs its one reason on refusal.
  bool IsSafeSelect(std::string_view ASql);

 private:
  void Log(const std::string& AMsg, bool AIsError = false);
  void LogSecurity(const std::string& AMsg, const std::string& AAddress);

  // Catalogue
  void LoadDatabaseConfigs();
  void LogDatabaseList();
  bool AddIfExists(const std::string& AName, std::unique_ptr<TDatabaseConfig> AConfig);

  // Connection cache; callers hold FDBLock.
  std::unique_ptr<TFbConnection> CreateConnection(const std::string& AName);
  TFbConnection& GetConnection(const std::string& AName);

  // Request gate
  void ApplyResponseHeaders(const THttpRequest& ARequest, THttpResponse& AResponse);
  bool IsOriginAllowed(std::string_view AOrigin) const;
  bool CheckRateLimit(const std::string& AAddress);
  void WriteStatusDocument(std::string& AOut);

  // Query route and execution
  void HandleQuery(const THttpRequest& ARequest, THttpResponse& AResponse);
  // Appends the rows array to AWriter's buffer; returns the number of rows.
  int ExecuteQuery(const std::string& ASql, const std::string& ADatabase,
                   const std::string& AAddress, TJsonWriter& AWriter);

  // Constant after construction
  const TServerOptions FOptions;
  const TServidorLogProc FLogProc;
  std::string FProgramFolder;  // with a trailing "/"
  std::string FAllowedDomain;  // lower case, no leading "."; empty matches no host
  std::string FDbUserName;
  std::string FDbPassword;
  std::unordered_map<std::string, std::unique_ptr<TDatabaseConfig>> FDatabaseConfigs;
  std::unique_ptr<THttpListener> FHTTPServer;

  std::atomic<int32_t> FRequestCount{0};
  std::atomic<int32_t> FBlockedRequests{0};

  // Guards FConnections and every use of a database connection; the status document only
  // tries it.
  std::mutex FDBLock;
  std::unordered_map<std::string, std::unique_ptr<TFbConnection>> FConnections;

  // Guards the rate-limit state.
  std::mutex FStateLock;
  std::unordered_map<std::string, int32_t> FRequestsPerIP;
  std::unordered_map<std::string, std::chrono::system_clock::time_point> FLastRequestTime;

  // Written and read on the controlling thread only.
  std::string FLastError;
};

}  // namespace vantiso
