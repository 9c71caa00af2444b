#include "pool/connection_cache.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/firebird/fb_connection.h"
#include "platform/text/text.h"

namespace vantiso {

namespace {

// The longest a request waits for a statement that runs alone (or for its database to itself,
// when it is one) before it runs within the width beside the others.
constexpr std::chrono::seconds kAloneWait{1};

TConnectionCacheOptions Clamped(TConnectionCacheOptions AOptions) {
  AOptions.ConnectionsPerDatabase =
      std::clamp(AOptions.ConnectionsPerDatabase, 1, kMaxConnectionsPerDatabase);
  return AOptions;
}

}  // namespace

// One connection of a database's pool and whether a lease holds it.
struct TConnectionLease::TSlot {
  // Constant after construction
  int Number = 0;  // 1 for the database's first connection

  // Guarded by the entry's Lock. Connection is null for a connection beyond the first that is not
  // open; while Busy, the lease holder alone uses it.
  std::unique_ptr<TFbConnection> Connection;
  bool Busy = false;
  std::chrono::steady_clock::time_point FreeSince;
  // What the width learns from the lease: its statement, whether it runs alone on purpose, the
  // most leases of the database out at once during it, whether another request waited meanwhile,
  // and the statement's time (set through the lease).
  uint64_t Key = 0;
  bool Alone = false;
  int MostInFlight = 0;
  bool OthersWaited = false;
  std::optional<std::chrono::nanoseconds> Measured;
};

// One database: its connections and who holds them.
struct TConnectionLease::TEntry {
  TEntry(std::string AName, int ASize, std::unique_ptr<TFbConnection> AFirst)
      : Name(std::move(AName)), Slots(static_cast<std::size_t>(ASize)), Width(ASize) {
    for (std::size_t i = 0; i < Slots.size(); ++i) Slots[i].Number = static_cast<int>(i) + 1;
    Slots[0].Connection = std::move(AFirst);
  }

  // Constant after construction
  const std::string Name;

  // Guards the slots' state and the failure below; Freed tells waiters that a slot went free or
  // the cache closed.
  std::mutex Lock;
  std::condition_variable Freed;
  std::vector<TSlot> Slots;  // never resized, so a lease may point at one

  // The last connect's failure, answered by every connect of this database until RetryAt: one
  // failed connect pauses the whole database, not only the connection that tried.
  std::optional<TFailure> LastFailure;
  std::chrono::steady_clock::time_point RetryAt;

  // How many statements may run side by side, and how many wait to run alone.
  TPoolWidth Width;
  int AloneWaiting = 0;

  // Under Lock: the leases out, and whether one of them runs alone on purpose.
  int Busy() const {
    return static_cast<int>(
        std::count_if(Slots.begin(), Slots.end(), [](const TSlot& ASlot) { return ASlot.Busy; }));
  }
  bool AloneRunning() const {
    return std::any_of(Slots.begin(), Slots.end(),
                       [](const TSlot& ASlot) { return ASlot.Busy && ASlot.Alone; });
  }
};

TConnectionLease::TConnectionLease(TConnectionCache& ACache, TEntry& AEntry, TSlot& ASlot,
                                   const TAbortCheck& AAbort)
    : FCache(&ACache), FEntry(&AEntry), FSlot(&ASlot) {
  if (AAbort) FSlot->Connection->SetAbortCheck(AAbort, FCache->FOptions.CheckInterval);
}

TConnectionLease::TConnectionLease(TConnectionLease&& AOther) noexcept
    : FCache(AOther.FCache), FEntry(std::exchange(AOther.FEntry, nullptr)), FSlot(AOther.FSlot) {}

TConnectionLease::~TConnectionLease() {
  if (FEntry == nullptr) return;
  // The check refers to the request's own state, which goes with it.
  FSlot->Connection->ClearAbortCheck();
  FCache->Release(*FEntry, *FSlot);
}

TFbConnection& TConnectionLease::Connection() const { return *FSlot->Connection; }

void TConnectionLease::Measured(std::chrono::nanoseconds ADuration) {
  std::lock_guard<std::mutex> lock(FEntry->Lock);
  FSlot->Measured = ADuration;
}

void TConnectionLease::Reconnect() { FCache->Connect(*FEntry, *FSlot); }

TConnectionCache::TConnectionCache(const TCatalogue& ACatalogue, TLogProc ALog,
                                   TConnectionCacheOptions AOptions)
    : FCatalogue(ACatalogue), FLog(std::move(ALog)), FOptions(Clamped(std::move(AOptions))) {
  if (FOptions.ConnectionsPerDatabase > 1 && FOptions.IdleCheckInterval.count() > 0) {
    FIdleCloser = std::thread([this] { RunIdleCloser(); });
  }
}

TConnectionCache::~TConnectionCache() {
  Close();
  if (FIdleCloser.joinable()) FIdleCloser.join();
}

void TConnectionCache::RunIdleCloser() {
  std::unique_lock<std::mutex> lock(FCloserLock);
  while (
      !FCloserWake.wait_for(lock, FOptions.IdleCheckInterval, [this] { return FClosed.load(); })) {
    lock.unlock();
    CloseIdleConnections();
    lock.lock();
  }
}

void TConnectionCache::CloseIdleConnections() {
  std::vector<TEntry*> entries;
  {
    std::lock_guard<std::mutex> lock(FEntriesLock);
    for (auto& [name, entry] : FEntries) entries.push_back(entry.get());
  }
  for (TEntry* entry : entries) {
    std::vector<std::unique_ptr<TFbConnection>> idle;
    {
      std::lock_guard<std::mutex> lock(entry->Lock);
      idle = TakeIdle(*entry);
    }
    CloseIdle(entry->Name, std::move(idle));
  }
}

TFbConnectionParams FbConnectionParams(const TDatabaseConfig& AConfig) {
  TFbConnectionParams params;
  params.Database = AConfig.DatabasePath;
  params.UserName = AConfig.UserName;
  params.Password = AConfig.Password;
  params.Server = AConfig.Server;
  params.Port = AConfig.Port;
  params.CharacterSet = "WIN1252";
  // A UTF8 database is spoken to in UTF8: its emoji and CJK text have no Windows-1252 form.
  params.Utf8ForUnicodeDatabases = true;
  params.Protocol = "TCPIP";
  return params;
}

TFailure TConnectionCache::StopFailure() {
  return TFailure("Servidor parando; consulta cancelada", kKindException, TFailureCause::Stopping);
}

std::unique_ptr<TFbConnection> TConnectionCache::Create(const std::string& AName,
                                                        const std::string& AWhich) {
  const TDatabaseConfig* config = FCatalogue.Find(AName);
  if (config == nullptr)
    throw TFailure("Banco de dados \"" + AName + "\" não configurado", kKindException,
                   TFailureCause::UnknownDatabase);
  TFbConnectionParams params = FbConnectionParams(*config);
  params.ConnectTimeout = FOptions.ConnectTimeout;
  auto connection = std::make_unique<TFbConnection>(std::move(params), FOptions.StatementLimit);
  if (FLog) {
    FLog("Conexão criada para " + AName + AWhich + ": " + config->Server + ":" +
             std::to_string(config->Port) + " -> " + config->DatabasePath,
         false);
  }
  return connection;
}

std::string TConnectionCache::Which(const TSlot& ASlot) const {
  if (ASlot.Number == 1) return "";
  return " (conexão " + std::to_string(ASlot.Number) + " de " +
         std::to_string(FOptions.ConnectionsPerDatabase) + ")";
}

TConnectionCache::TEntry& TConnectionCache::Entry(const std::string& AName) {
  std::lock_guard<std::mutex> lock(FEntriesLock);
  auto it = FEntries.find(AName);
  if (it == FEntries.end()) {
    it = FEntries
             .emplace(AName, std::make_unique<TEntry>(AName, FOptions.ConnectionsPerDatabase,
                                                      Create(AName, "")))
             .first;
  }
  return *it->second;
}

TConnectionLease TConnectionCache::Acquire(const std::string& AName, const TAbortCheck& AAbort,
                                           uint64_t AStatementKey) {
  if (FClosed.load()) throw StopFailure();
  TEntry& entry = Entry(AName);
  // A free connected connection first, then the lowest free one: an extra connection is opened
  // only when every open one is busy, and the extras fall idle first when the load goes down.
  const auto take = [&entry]() -> TSlot* {
    TSlot* free = nullptr;
    for (TSlot& slot : entry.Slots) {
      if (slot.Busy) continue;
      if (slot.Connection && slot.Connection->Connected()) return &slot;
      if (free == nullptr) free = &slot;
    }
    return free;
  };
  TSlot* slot = nullptr;
  std::vector<std::unique_ptr<TFbConnection>> idle;
  {
    std::unique_lock<std::mutex> lock(entry.Lock);
    const bool learns = FOptions.AdaptiveWidth && AStatementKey != 0;
    bool alone = learns && entry.Width.NeedsAlone(AStatementKey);
    // A statement never seen alone waits for the database to itself, and the requests after it
    // wait behind it (or it would wait for ever) and while it runs alone. Behind a long statement
    // that could be minutes: after kAloneWait anyone runs within the width, beside the others,
    // and a first run it joins teaches nothing.
    const auto patientUntil = std::chrono::steady_clock::now() + kAloneWait;
    bool patient = true;
    const auto mayRun = [&] {
      const bool withinWidth = !FOptions.AdaptiveWidth || entry.Busy() < entry.Width.Width();
      if (!patient) return withinWidth;
      if (entry.AloneRunning()) return false;
      if (alone) return entry.Busy() == 0;
      return entry.AloneWaiting == 0 && withinWidth;
    };
    if (alone) ++entry.AloneWaiting;
    struct TWaitingAlone {
      TEntry& Entry;
      bool Alone;
      ~TWaitingAlone() {
        if (Alone) --Entry.AloneWaiting;
      }
    } waitingAlone{entry, alone};
    while (!mayRun() || (slot = take()) == nullptr) {
      if (FClosed.load()) throw StopFailure();
      if (patient && std::chrono::steady_clock::now() >= patientUntil) {
        patient = false;
        if (alone) {
          alone = false;
          waitingAlone.Alone = false;
          --entry.AloneWaiting;
        }
        continue;
      }
      // The leases out learn that a request waited for one of them.
      for (TSlot& busy : entry.Slots) busy.OthersWaited = busy.OthersWaited || busy.Busy;
      // A client that leaves while its request waits stops waiting.
      if (!entry.Freed.wait_for(
              lock, FOptions.CheckInterval,
              [&] { return FClosed.load() || (mayRun() && take() != nullptr); }) &&
          AAbort && AAbort()) {
        throw TFailure("Consulta cancelada enquanto aguardava o banco " + AName, kKindException,
                       TFailureCause::Cancelled);
      }
    }
    if (FClosed.load()) throw StopFailure();
    // Joined, a first run alone is one no longer: nobody need wait for it.
    for (TSlot& busy : entry.Slots) busy.Alone = false;
    slot->Busy = true;
    slot->Key = learns ? AStatementKey : 0;
    slot->Alone = alone;
    slot->OthersWaited = false;
    slot->Measured.reset();
    const int inFlight = entry.Busy();
    for (TSlot& busy : entry.Slots) {
      if (busy.Busy)
        busy.MostInFlight = &busy == slot ? inFlight : std::max(busy.MostInFlight, inFlight);
    }
    idle = TakeIdle(entry);
  }
  CloseIdle(AName, std::move(idle));
  if (!slot->Connection) {
    try {
      slot->Connection = Create(AName, Which(*slot));
    } catch (...) {
      Release(entry, *slot);
      throw;
    }
  }
  TConnectionLease lease(*this, entry, *slot, AAbort);
  Connect(entry, *slot);
  return lease;
}

void TConnectionCache::Connect(TEntry& AEntry, TSlot& ASlot) {
  TFbConnection& connection = *ASlot.Connection;
  if (connection.Connected()) return;
  {
    std::lock_guard<std::mutex> lock(AEntry.Lock);
    if (AEntry.LastFailure && FOptions.Now() < AEntry.RetryAt) throw *AEntry.LastFailure;
  }
  const std::string which = Which(ASlot);
  if (FLog) FLog("Conectando ao banco " + AEntry.Name + which + "...", false);
  try {
    connection.Connect();
  } catch (const TFailure& failure) {
    // A connect given up on request says nothing about the server.
    if (failure.Cause() != TFailureCause::Cancelled) {
      {
        std::lock_guard<std::mutex> lock(AEntry.Lock);
        AEntry.LastFailure = failure;
        AEntry.RetryAt = FOptions.Now() + FOptions.RetryPause;
      }
      if (FLog) {
        const auto seconds = static_cast<long long>(
            std::ceil(std::chrono::duration<double>(FOptions.RetryPause).count()));
        FLog("Banco " + AEntry.Name + " indisponível; nova tentativa em " +
                 std::to_string(seconds) + " s",
             true);
      }
    }
    throw;
  }
  {
    std::lock_guard<std::mutex> lock(AEntry.Lock);
    AEntry.LastFailure.reset();
  }
  if (FLog) FLog("Conexão estabelecida com sucesso" + which, false);
}

void TConnectionCache::Release(TEntry& AEntry, TSlot& ASlot) {
  std::vector<std::unique_ptr<TFbConnection>> idle;
  int width = 0;
  {
    std::lock_guard<std::mutex> lock(AEntry.Lock);
    ASlot.Busy = false;
    ASlot.FreeSince = FOptions.Now();
    if (ASlot.Key != 0 && ASlot.Measured &&
        AEntry.Width.Finished(ASlot.Key, *ASlot.Measured, ASlot.MostInFlight, ASlot.OthersWaited,
                              FOptions.Now())) {
      width = AEntry.Width.Width();
    }
    ASlot.Key = 0;
    ASlot.Alone = false;
    ASlot.Measured.reset();
    idle = TakeIdle(AEntry);
  }
  // Waiters wait for different things (a free connection, the database to themselves).
  AEntry.Freed.notify_all();
  if (width > 0 && FLog) {
    FLog("Banco " + AEntry.Name + ": até " + std::to_string(width) +
             (width == 1 ? " consulta" : " consultas") + " ao mesmo tempo (máximo " +
             std::to_string(FOptions.ConnectionsPerDatabase) + ")",
         false);
  }
  CloseIdle(AEntry.Name, std::move(idle));
}

std::vector<std::unique_ptr<TFbConnection>> TConnectionCache::TakeIdle(TEntry& AEntry) {
  std::vector<std::unique_ptr<TFbConnection>> idle;
  const auto now = FOptions.Now();
  // The first connection stays, as the cached one did before there were more.
  for (std::size_t i = 1; i < AEntry.Slots.size(); ++i) {
    TSlot& slot = AEntry.Slots[i];
    if (!slot.Busy && slot.Connection && now - slot.FreeSince >= FOptions.IdleClose) {
      idle.push_back(std::move(slot.Connection));
    }
  }
  return idle;
}

void TConnectionCache::CloseIdle(const std::string& AName,
                                 std::vector<std::unique_ptr<TFbConnection>> AIdle) {
  for (std::unique_ptr<TFbConnection>& connection : AIdle) {
    // Outside the database's lock: a detach may wait a couple of seconds for a silent server.
    try {
      if (connection->Connected()) connection->Disconnect();
    } catch (const std::exception& e) {
      if (FLog) {
        FLog("Erro ao desconectar do banco " + AName + ": " + CutForLog(FailureMessage(e), 500),
             true);
      }
    }
    connection.reset();
  }
}

std::optional<bool> TConnectionCache::TryConnected(const std::string& AName) {
  TEntry* entry = nullptr;
  {
    std::lock_guard<std::mutex> lock(FEntriesLock);
    auto it = FEntries.find(AName);
    if (it == FEntries.end()) return false;
    entry = it->second.get();
  }
  std::unique_lock<std::mutex> lock(entry->Lock, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  bool busy = false;
  for (const TSlot& slot : entry->Slots) {
    // A busy connection belongs to its statement's thread: not even looked at.
    if (slot.Busy) {
      busy = true;
    } else if (slot.Connection && slot.Connection->Connected()) {
      return true;
    }
  }
  if (busy) return std::nullopt;
  return false;
}

void TConnectionCache::Close() {
  FClosed.store(true);
  { std::lock_guard<std::mutex> wake(FCloserLock); }
  FCloserWake.notify_all();
  std::lock_guard<std::mutex> lock(FEntriesLock);
  for (auto& [name, entry] : FEntries) {
    // Taken so that a waiter between its look at FClosed and its wait cannot miss the wake-up.
    { std::lock_guard<std::mutex> wake(entry->Lock); }
    entry->Freed.notify_all();
  }
}

int TConnectionCache::DisconnectAll() {
  std::vector<std::string> failures;
  {
    std::lock_guard<std::mutex> lock(FEntriesLock);
    for (auto& [name, entry] : FEntries) {
      std::lock_guard<std::mutex> idle(entry->Lock);
      for (std::size_t i = 0; i < entry->Slots.size(); ++i) {
        TSlot& slot = entry->Slots[i];
        if (slot.Busy || !slot.Connection) continue;
        // One connection's failure leaves the others to be disconnected all the same.
        try {
          if (slot.Connection->Connected()) slot.Connection->Disconnect();
        } catch (const std::exception& e) {
          failures.push_back("Erro ao desconectar do banco " + name + ": " +
                             CutForLog(FailureMessage(e), 500));
        }
        if (i > 0) slot.Connection.reset();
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
