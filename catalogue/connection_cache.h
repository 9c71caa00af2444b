// The connection cache: one database connection per catalogue name, built the first time a query
// names its database, opened on demand and kept (no pool, no eviction) until the cache goes. A
// statement runs on a connection only through a TConnectionLease, which holds the cache's lock
// for as long as it lives: one statement at a time for the whole service. Acquire may be called
// from many threads at once; the status document's TryConnected never waits.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "catalogue/catalogue.h"
#include "platform/log.h"

namespace vantiso {

class TFbConnection;
struct TFbConnectionParams;

// How the service reaches a catalogue database: its server, port and file, the service's
// credentials, the WIN1252 character set over TCP/IP.
TFbConnectionParams FbConnectionParams(const TDatabaseConfig& AConfig);

// The right to run statements on one connected database connection. Move-only; releases the
// cache's lock when destroyed, so objects using the connection must be destroyed before it.
class TConnectionLease {
 public:
  TFbConnection& Connection() const { return *FConnection; }

 private:
  friend class TConnectionCache;
  TConnectionLease(std::unique_lock<std::mutex> ALock, TFbConnection& AConnection)
      : FLock(std::move(ALock)), FConnection(&AConnection) {}

  std::unique_lock<std::mutex> FLock;
  TFbConnection* FConnection;
};

class TConnectionCache {
 public:
  // ACatalogue must outlive the cache. AStatementLimit: every statement's time limit.
  TConnectionCache(const TCatalogue& ACatalogue, TLogProc ALog,
                   std::chrono::milliseconds AStatementLimit);
  ~TConnectionCache();
  TConnectionCache(const TConnectionCache&) = delete;
  TConnectionCache& operator=(const TConnectionCache&) = delete;

  // Waits for the lock, builds the named database's connection on first use and connects it
  // when it is not connected. Throws TFailure: a name not in the catalogue, a failed connect.
  TConnectionLease Acquire(const std::string& AName);
  // Whether the named database's cached connection is open; empty while a statement holds the
  // lock (the caller must not wait for a running query).
  std::optional<bool> TryConnected(const std::string& AName);
  // Waits for the lock, then disconnects every open connection; the first failure ends the walk
  // (the objects are freed with the cache anyway).
  void DisconnectAll();

 private:
  std::unique_ptr<TFbConnection> Create(const std::string& AName);

  // Constant after construction
  const TCatalogue& FCatalogue;
  const TLogProc FLog;
  const std::chrono::milliseconds FStatementLimit;

  // Guards FConnections and every use of a cached connection.
  std::mutex FLock;
  std::unordered_map<std::string, std::unique_ptr<TFbConnection>> FConnections;
};

}  // namespace vantiso
