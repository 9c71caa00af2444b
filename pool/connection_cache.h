// The connection cache: a small pool of connections per catalogue name. The first is built the
// first time a query names its database and kept until the cache goes; up to
// ConnectionsPerDatabase - 1 more are opened only when a request would otherwise wait, and closed
// once free for IdleClose (by the cache's own idle closer, or by the next request that takes or
// frees a connection of that database, whichever comes first). A statement runs on a connection
// only through a TConnectionLease, which holds that one connection for as long as it lives: one
// statement per connection, at most ConnectionsPerDatabase at once per database, while databases
// never wait for each other. Every member may be called from many threads at once; TryConnected
// never waits.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/failure.h"
#include "platform/log.h"
#include "pool/pool_width.h"
#include "settings/settings.h"

namespace vantiso {

class TFbConnection;
class TConnectionCache;
struct TFbConnectionParams;

// How the service reaches a catalogue database: its server, port and file, the service's
// credentials, the WIN1252 character set over TCP/IP (no connect time-out set).
TFbConnectionParams FbConnectionParams(const TDatabaseConfig& AConfig);

struct TConnectionCacheOptions {
  // Every statement step's time limit.
  std::chrono::milliseconds StatementLimit{30000};
  // How long a connect may wait for the database server.
  std::chrono::seconds ConnectTimeout{10};
  // After a failed connect the database answers with the same failure for this long instead of
  // trying again for every request.
  std::chrono::milliseconds RetryPause{5000};
  // How often a waiting or running request asks its abort check.
  std::chrono::milliseconds CheckInterval{250};
  // The most connections open at once to one database ([BANCO] CONEXOES_POR_BANCO); 1 runs one
  // statement at a time per database. Values outside 1..kMaxConnectionsPerDatabase are clamped.
  int ConnectionsPerDatabase = kDefaultConnectionsPerDatabase;
  // A connection beyond a database's first that stays free this long is closed: by the next
  // request to that database that takes or frees a connection, or by the idle closer.
  std::chrono::milliseconds IdleClose{60000};
  // How often the idle closer, a thread of the cache that runs while more than one connection per
  // database is allowed, looks for such connections, so that a database left alone goes back to
  // one attachment. Zero: no idle closer (tests call CloseIdleConnections themselves).
  std::chrono::milliseconds IdleCheckInterval{5000};
  // Whether each database's width, how many of its statements run side by side, follows what its
  // statements show (pool/pool_width.h), with ConnectionsPerDatabase as the ceiling; false:
  // always ConnectionsPerDatabase (the benchmark compares both).
  bool AdaptiveWidth = true;
  // The clock of the retry pause, of the idle close and of the width's probes.
  std::function<std::chrono::steady_clock::time_point()> Now = std::chrono::steady_clock::now;
};

// Asked every CheckInterval, from the waiting thread or the connection's watchdog, while a
// request waits for its database, connects or runs a statement; true ends that with a TFailure
// of cause TFailureCause::Cancelled. Must be safe to call from any thread.
using TAbortCheck = std::function<bool()>;

// The right to run statements on one connected database connection. Move-only; frees the
// connection when destroyed, so objects using the connection must be destroyed before it.
class TConnectionLease {
 public:
  TConnectionLease(TConnectionLease&& AOther) noexcept;
  TConnectionLease& operator=(TConnectionLease&&) = delete;
  ~TConnectionLease();

  TFbConnection& Connection() const;
  // Connects again after the attachment was lost (the connection reads as not connected), with
  // the same log lines, failures and pause as the first connect.
  void Reconnect();
  // The statement the lease was taken for ran for ADuration (opening and every fetch): what the
  // database's width learns from when the lease is freed. Not called: nothing learnt.
  void Measured(std::chrono::nanoseconds ADuration);

 private:
  friend class TConnectionCache;
  struct TEntry;
  struct TSlot;
  TConnectionLease(TConnectionCache& ACache, TEntry& AEntry, TSlot& ASlot,
                   const TAbortCheck& AAbort);

  TConnectionCache* FCache;
  TEntry* FEntry;  // null once moved from
  TSlot* FSlot;
};

class TConnectionCache {
 public:
  // ACatalogue must outlive the cache.
  TConnectionCache(const TCatalogue& ACatalogue, TLogProc ALog, TConnectionCacheOptions AOptions);
  ~TConnectionCache();
  TConnectionCache(const TConnectionCache&) = delete;
  TConnectionCache& operator=(const TConnectionCache&) = delete;

  // Takes a free connection of the named database (a connected one first), or builds one more
  // while fewer than ConnectionsPerDatabase exist, or waits until one is freed; connects the one
  // taken when it is not connected; AAbort (may be empty) is asked all along and, through the
  // lease, while the statement runs. AStatementKey (a hash of the statement's text; 0: none) lets
  // the database's width learn from the statement: at most the width's leases of a database are
  // out at once, and a statement never seen alone waits up to a second to run alone. Throws
  // TFailure: a name not in the catalogue, a failed connect (or its repetition during the retry
  // pause), an abort, a cache that is closing.
  TConnectionLease Acquire(const std::string& AName, const TAbortCheck& AAbort = {},
                           uint64_t AStatementKey = 0);
  // Whether one of the named database's free connections is open; empty while none is but a
  // statement holds one of them (the caller must not wait for a running query).
  std::optional<bool> TryConnected(const std::string& AName);
  // Closes every connection beyond a database's first that has been free for IdleClose.
  void CloseIdleConnections();
  // From now on Acquire fails at once with the stop failure, and so do the requests waiting for
  // a connection; leases already granted run on. The idle closer ends.
  void Close();
  // Disconnects every open connection and closes the ones beyond each database's first; called
  // when no lease is left. A failure is logged and
  // the walk goes on with the other databases; returns how many failed.
  int DisconnectAll();

  // The failure of a request refused because the service stops.
  static TFailure StopFailure();

 private:
  friend class TConnectionLease;
  using TEntry = TConnectionLease::TEntry;
  using TSlot = TConnectionLease::TSlot;

  TEntry& Entry(const std::string& AName);
  std::unique_ptr<TFbConnection> Create(const std::string& AName, const std::string& AWhich);
  // " (conexão 2 de 4)" for a connection beyond the first, so that its log lines tell it apart;
  // empty for the first, whose lines read as they did with one connection per database.
  std::string Which(const TSlot& ASlot) const;
  void Connect(TEntry& AEntry, TSlot& ASlot);
  void Release(TEntry& AEntry, TSlot& ASlot);
  // Under AEntry.Lock: takes the connections beyond the first that were free for IdleClose, to be
  // closed by the caller once the lock is given up.
  std::vector<std::unique_ptr<TFbConnection>> TakeIdle(TEntry& AEntry);
  void CloseIdle(const std::string& AName, std::vector<std::unique_ptr<TFbConnection>> AIdle);
  // The idle closer's loop: CloseIdleConnections every IdleCheckInterval until Close.
  void RunIdleCloser();

  // Constant after construction
  const TCatalogue& FCatalogue;
  const TLogProc FLog;
  const TConnectionCacheOptions FOptions;

  std::atomic<bool> FClosed{false};
  // Guards FEntries (entries are only ever added, so a reference to one stays valid).
  std::mutex FEntriesLock;
  std::unordered_map<std::string, std::unique_ptr<TEntry>> FEntries;

  // Wakes the idle closer when the cache closes; the thread is started last, in the constructor.
  std::mutex FCloserLock;
  std::condition_variable FCloserWake;
  std::thread FIdleCloser;
};

}  // namespace vantiso
