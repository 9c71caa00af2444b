/*
 * Lends out one connection per database name, to one holder at a time. Acquire finds or builds the
 * entry, waits until it is free, marks it Busy and connects; destroying the lease frees it for the
 * next waiter. FEntriesLock guards the map and each entry's Lock guards its Busy flag, and where
 * both are needed FEntriesLock is taken first. Connecting and running statements happen under Busy
 * alone, with neither lock held, so a slow database does not hold up requests for another.
 */
#include "catalogue/connection_cache.h"

#include <cmath>
#include <string>
#include <vector>

#include "platform/firebird/fb_connection.h"
#include "platform/text/text.h"

namespace vantiso {

using TSteadyClock = std::chrono::steady_clock;

// One database: its connection and who holds it.
struct TConnectionLease::TEntry {
  TEntry(std::string AName, std::unique_ptr<TFbConnection> AConnection)
      : Name(std::move(AName)), Connection(std::move(AConnection)) {}

  // Constant after construction
  const std::string Name;
  const std::unique_ptr<TFbConnection> Connection;

  // Guards Busy; Freed tells waiters that Busy went false or the cache closed.
  std::mutex Lock;
  std::condition_variable Freed;
  bool Busy = false;

  // Used by the lease holder only.
  std::optional<TFailure> LastFailure;  // of the last connect, answered again until RetryAt
  // Has a meaning only while LastFailure holds a value.
  TSteadyClock::time_point RetryAt;
};

// The entry must already be marked Busy by the caller. The check is installed before Acquire
// connects, so it is in place during the connect as well.
TConnectionLease::TConnectionLease(TConnectionCache& ACache, TEntry& AEntry,
                                   const TAbortCheck& AAbort)
    : FCache(&ACache), FEntry(&AEntry) {
  if (AAbort) FEntry->Connection->SetAbortCheck(AAbort, FCache->FOptions.CheckInterval);
}

// Leaves the source without an entry, so its destructor does nothing and the entry is released
// once.
TConnectionLease::TConnectionLease(TConnectionLease&& AOther) noexcept
    : FCache(AOther.FCache), FEntry(std::exchange(AOther.FEntry, nullptr)) {}

TConnectionLease::~TConnectionLease() {
  if (FEntry == nullptr) return;
  // The check refers to the request's own state, which goes with it.
  FEntry->Connection->ClearAbortCheck();
  // Must come after the check is cleared: once released, the connection may belong to another
  // request, whose own check a late clear would remove.
  FCache->Release(*FEntry);
}

TFbConnection& TConnectionLease::Connection() const { return *FEntry->Connection; }

// Does nothing while the connection still reports itself connected, and within the retry pause
// throws the remembered failure.
void TConnectionLease::Reconnect() { FCache->Connect(*FEntry); }

TConnectionCache::TConnectionCache(const TCatalogue& ACatalogue, TLogProc ALog,
                                   TConnectionCacheOptions AOptions)
    : FCatalogue(ACatalogue), FLog(std::move(ALog)), FOptions(AOptions) {}

TConnectionCache::~TConnectionCache() = default;

TFbConnectionParams FbConnectionParams(const TDatabaseConfig& AConfig) {
  TFbConnectionParams params;
  params.Database = AConfig.DatabasePath;
  params.UserName = AConfig.UserName;
  params.Password = AConfig.Password;
  params.Server = AConfig.Server;
  params.Port = AConfig.Port;
  params.CharacterSet = "WIN1252";
  params.Protocol = "TCPIP";
  return params;
}

TFailure TConnectionCache::StopFailure() {
  return TFailure("Servidor parando; consulta cancelada", kKindException, TFailureCause::Cancelled);
}

std::unique_ptr<TFbConnection> TConnectionCache::Create(const std::string& AName) {
  const TDatabaseConfig* config = FCatalogue.Find(AName);
  if (config == nullptr) throw TFailure("Banco de dados \"" + AName + "\" não configurado");
  TFbConnectionParams params = FbConnectionParams(*config);
  params.ConnectTimeout = FOptions.ConnectTimeout;
  auto connection = std::make_unique<TFbConnection>(std::move(params), FOptions.StatementLimit);
  if (FLog) {
    FLog("Conexão criada para " + AName + ": " + config->Server + ":" +
             std::to_string(config->Port) + " -> " + config->DatabasePath,
         false);
  }
  return connection;
}

// The reference outlives the lock because the map holds entries by pointer, so growing it does not
// move them. Create runs under the lock, so two first requests cannot both build a connection; if
// it throws, no entry is stored.
TConnectionCache::TEntry& TConnectionCache::Entry(const std::string& AName) {
  std::lock_guard<std::mutex> lock(FEntriesLock);
  auto it = FEntries.find(AName);
  if (it == FEntries.end()) {
    it = FEntries.emplace(AName, std::make_unique<TEntry>(AName, Create(AName))).first;
  }
  return *it->second;
}

TConnectionLease TConnectionCache::Acquire(const std::string& AName, const TAbortCheck& AAbort) {
  if (FClosed.load()) throw StopFailure();
  TEntry& entry = Entry(AName);
  {
    std::unique_lock<std::mutex> lock(entry.Lock);
    // wait_for returns false only when the interval ran out with the entry still busy and the
    // cache open, and only then is AAbort asked. A departed client is thus noticed after about one
    // CheckInterval.
    while (entry.Busy) {
      if (FClosed.load()) throw StopFailure();
      // A client that leaves while its request waits stops waiting.
      if (!entry.Freed.wait_for(lock, FOptions.CheckInterval,
                                [&] { return !entry.Busy || FClosed.load(); }) &&
          AAbort && AAbort()) {
        throw TFailure("Consulta cancelada enquanto aguardava o banco " + AName, kKindException,
                       TFailureCause::Cancelled);
      }
    }
    // The wait also ends when the cache closes, so a freed entry must not be handed out before
    // this second look.
    if (FClosed.load()) throw StopFailure();
    entry.Busy = true;
  }
  // Built before connecting so that, if Connect throws, the lease's destructor frees the entry;
  // otherwise it would stay Busy.
  TConnectionLease lease(*this, entry, AAbort);
  Connect(entry);
  return lease;
}

// The caller must hold the entry as Busy, since no lock protects the failure fields.
void TConnectionCache::Connect(TEntry& AEntry) {
  TFbConnection& connection = *AEntry.Connection;
  if (connection.Connected()) return;
  // With a pause of 5 s, a request 3 s after a failure gets that failure again without contacting
  // the server; at 5 s a new attempt is made.
  if (AEntry.LastFailure && TSteadyClock::now() < AEntry.RetryAt) throw *AEntry.LastFailure;
  if (FLog) FLog("Conectando ao banco " + AEntry.Name + "...", false);
  try {
    connection.Connect();
  } catch (const TFailure& failure) {
    // A connect given up on request says nothing about the server.
    if (failure.Cause() != TFailureCause::Cancelled) {
      AEntry.LastFailure = failure;
      // Counted from the end of the attempt, so a long connect timeout does not use up the pause.
      AEntry.RetryAt = TSteadyClock::now() + FOptions.RetryPause;
      if (FLog) {
        // Rounded up, so 1500 ms is logged as 2 s and 300 ms as 1 s, not 0.
        const auto seconds = static_cast<long long>(
            std::ceil(std::chrono::duration<double>(FOptions.RetryPause).count()));
        FLog("Banco " + AEntry.Name + " indisponível; nova tentativa em " +
                 std::to_string(seconds) + " s",
             true);
      }
    }
    throw;
  }
  AEntry.LastFailure.reset();
  if (FLog) FLog("Conexão estabelecida com sucesso", false);
}

void TConnectionCache::Release(TEntry& AEntry) {
  {
    std::lock_guard<std::mutex> lock(AEntry.Lock);
    AEntry.Busy = false;
  }
  // One waiter is enough, as only one can take the entry. If a new request gets there first, the
  // woken one sees Busy and waits again.
  AEntry.Freed.notify_one();
}

// False also covers a name whose connection was never built. The entry's lock is only tried, and
// kept during the look so that no request can take the connection meanwhile.
std::optional<bool> TConnectionCache::TryConnected(const std::string& AName) {
  TEntry* entry = nullptr;
  {
    std::lock_guard<std::mutex> lock(FEntriesLock);
    auto it = FEntries.find(AName);
    if (it == FEntries.end()) return false;
    entry = it->second.get();
  }
  std::unique_lock<std::mutex> lock(entry->Lock, std::try_to_lock);
  if (!lock.owns_lock() || entry->Busy) return std::nullopt;
  return entry->Connection->Connected();
}

// Leases already given out stay valid; waiting and later Acquire calls are refused.
void TConnectionCache::Close() {
  FClosed.store(true);
  std::lock_guard<std::mutex> lock(FEntriesLock);
  for (auto& [name, entry] : FEntries) {
    // Taken so that a waiter between its look at FClosed and its wait cannot miss the wake-up.
    { std::lock_guard<std::mutex> wake(entry->Lock); }
    entry->Freed.notify_all();
  }
}

// Passes over busy entries, whose connection belongs to a lease holder, and returns the number of
// failed disconnects.
int TConnectionCache::DisconnectAll() {
  std::vector<std::string> failures;
  {
    std::lock_guard<std::mutex> lock(FEntriesLock);
    for (auto& [name, entry] : FEntries) {
      // One database's failure leaves the others to be disconnected all the same.
      try {
        std::lock_guard<std::mutex> idle(entry->Lock);
        if (!entry->Busy && entry->Connection->Connected()) entry->Connection->Disconnect();
      } catch (const std::exception& e) {
        failures.push_back("Erro ao desconectar do banco " + name + ": " +
                           CutForLog(FailureMessage(e), 500));
      }
    }
  }
  // Said after the walk, with no lock held, as every other line of the cache.
  if (FLog) {
    for (const std::string& failure : failures) FLog(failure, true);
  }
  return static_cast<int>(failures.size());
}

}  // namespace vantiso
