// ExecuteQuery runs one accepted statement against one catalogue database on a leased
// connection, and writes its rows, at most MaxRows, straight into the answer as a JSON array. A
// request whose client leaves, which outlives its ceiling or which Stop cancels ends early, and a
// cached attachment found lost before anything was written is reconnected and the statement run
// once more.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/failure.h"
#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_query.h"
#include "platform/json/json_writer.h"
#include "platform/os/system.h"
#include "platform/text/text.h"
#include "service/firebird_server.h"
#include "service/row_encoder.h"

namespace vantiso {

namespace {

// Makes room in the answer for the rows still to come, estimated from the ARows already in it
// (from AStart on): up to sixteen times as many, at most AMaxRows in all, a quarter more for rows
// longer than these, never more than 64 MiB at once nor more than the answer's limit. Grown by
// doubling instead, a 3 MB answer is copied a dozen times into fresh memory; room reserved and
// never written costs no resident memory.
void ReserveForRows(std::string& AOut, std::size_t AStart, int ARows, int AMaxRows,
                    std::size_t ALimit) {
  constexpr std::size_t kMostAtOnce = 64u << 20;
  const std::size_t perRow = (AOut.size() - AStart) / static_cast<std::size_t>(ARows);
  const auto expected = static_cast<std::size_t>(std::min(AMaxRows, ARows * 16));
  const std::size_t wanted =
      AStart + std::min(perRow * expected / 4 * 5, AOut.size() - AStart + kMostAtOnce);
  if (wanted <= AOut.capacity()) return;
  // As the writer grows its buffer (TJsonWriter::SetLimit): past half the limit, to the limit at
  // once, so that no later growth copies more than half of it.
  AOut.reserve(wanted > ALimit / 2 ? ALimit : wanted);
}

// Why a request's statement is stopped before its end.
enum class TAbortReason { None, ClientGone, Stopping, Ceiling };

int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The abort check of one request: asked on the request's own thread while it waits for its
// database, and on the connection's watchdog thread while it connects and runs. The first reason
// found is kept.
class TRequestWatch {
 public:
  TRequestWatch(const std::function<bool()>& AClientGone, const std::atomic<int64_t>& AStopAt)
      : FClientGone(AClientGone), FStopAt(AStopAt) {}

  bool Check() {
    if (FReason.load() != TAbortReason::None) return true;
    const int64_t now = SteadyNanoseconds();
    TAbortReason reason = TAbortReason::None;
    if (FClientGone && FClientGone()) {
      reason = TAbortReason::ClientGone;
    } else if (now >= FStopAt.load()) {
      reason = TAbortReason::Stopping;
    } else if (now >= FCeilingAt.load()) {
      reason = TAbortReason::Ceiling;
    }
    if (reason == TAbortReason::None) return false;
    TAbortReason expected = TAbortReason::None;
    FReason.compare_exchange_strong(expected, reason);
    return true;
  }
  // The ceiling counts from the moment the request holds its database.
  void StartCeiling(std::chrono::milliseconds ACeiling) {
    FCeilingAt.store(SteadyNanoseconds() +
                     std::chrono::duration_cast<std::chrono::nanoseconds>(ACeiling).count());
  }
  TAbortReason Reason() const { return FReason.load(); }

 private:
  const std::function<bool()>& FClientGone;
  const std::atomic<int64_t>& FStopAt;
  std::atomic<int64_t> FCeilingAt{INT64_MAX};
  std::atomic<TAbortReason> FReason{TAbortReason::None};
};

// Past the ceiling a statement is answered as one past its time limit: its cause is TimeOut, so
// the route answers 504 while rows are fetched.
TFailure CeilingFailure(std::chrono::milliseconds ACeiling) {
  return TFailure("Query timeout: a consulta passou do limite total de " +
                      std::to_string(ACeiling.count() / 1000) + " s",
                  kKindDbAccess, TFailureCause::TimeOut);
}

}  // namespace

int TFirebirdServer::ExecuteQuery(const std::string& ASql, const std::string& ADatabase,
                                  const std::string& AAddress, TJsonWriter& AWriter,
                                  std::shared_ptr<const void>& AHold,
                                  const std::function<bool()>& AClientGone) {
  // Checked again right before running: the guard is the statement policy, whoever calls here.
  if (!IsSafeSelect(ASql)) {
    FLog.Security("Query bloqueada na execução", AAddress);
    throw TFailure("Comando SQL não permitido. Apenas SELECT é aceito.");
  }

  TRequestWatch watch(AClientGone, FStopCancelAt);
  try {
    // One statement at a time per database: the lease holds it through the open and the whole
    // walk, and is released after the query object.
    TConnectionLease lease = FConnections.Acquire(ADatabase, [&watch] { return watch.Check(); });
    watch.StartCeiling(FOptions.StatementCeiling);
    TFbQuery query(lease.Connection());

    auto started = FOptions.Clock();
    for (bool reconnected = false;;) {
      started = FOptions.Clock();
      try {
        query.Open(ASql);
        break;
      } catch (const TFailure& e) {
        // The client left or the service stops: said once, below, without the error line.
        if (e.Cause() == TFailureCause::Cancelled && watch.Reason() != TAbortReason::Ceiling) {
          throw;
        }
        const TFailure failure =
            e.Cause() == TFailureCause::Cancelled ? CeilingFailure(FOptions.StatementCeiling) : e;
        // The cached attachment was gone (the server restarted, the network blinked) and nothing
        // has been written yet: a read-only statement may simply run again, once.
        if (failure.Cause() == TFailureCause::ConnectionLost && !reconnected) {
          reconnected = true;
          FLog.Line("Conexão com o banco " + ADatabase + " perdida (" +
                        CutForLog(failure.Message(), kLoggedMessageBytes) + "); reconectando",
                    true);
          lease.Reconnect();
          continue;
        }
        FLog.Line("Erro ao executar query no banco " + ADatabase + ": " +
                      CutForLog(failure.Message(), kLoggedMessageBytes),
                  true);
        // The time limit while opening is reported in the service's own words, as a failure of
        // no particular cause, so the route answers it as any other failure (500).
        if (failure.Cause() == TFailureCause::TimeOut) {
          throw TFailure(
              "Query excedeu o tempo limite de 30 segundos. Tente simplificar a consulta.");
        }
        throw failure;
      } catch (const std::exception& e) {
        FLog.Line("Erro ao executar query no banco " + ADatabase + ": " +
                      CutForLog(FailureMessage(e), kLoggedMessageBytes),
                  true);
        throw;
      }
    }
    const int64_t elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(FOptions.Clock() - started).count();
    if (elapsed > FOptions.SlowStatement.count()) {
      FLog.Line("Query demorou " + std::to_string(elapsed) + " ms - considere otimização", true);
    }

    // The writer's limit (set by the route) ends the walk at the value that would pass it.
    const std::size_t limit = static_cast<std::size_t>(FSettings.MaxAnswerMiB) << 20;
    TRowEncoder encoder(query, TimeSeparator());
    AWriter.BeginArray();
    const std::size_t start = AWriter.Out().size();
    int rows = 0;
    int slot = 0;  // what AHold holds: 0 nothing, 1 a slot of FAnswerSlots, 2 a large one
    while (!query.Eof()) {
      if (rows + 1 > FOptions.MaxRows) {
        FLog.Line("Limite de " + std::to_string(FOptions.MaxRows) + " registros atingido", true);
        break;
      }
      ++rows;
      encoder.EncodeCurrentRow(AWriter);
      const std::size_t size = AWriter.Out().size();
      const int wanted = size > FOptions.LargeAnswerBytes   ? 2
                         : size > FOptions.SmallAnswerBytes ? 1
                                                            : 0;
      if (wanted > slot) {
        // While all slots are taken by answers on their way to slow readers, this one waits
        // with its database, rather than adding to the memory they hold. A large slot, once
        // had, replaces the first one.
        AHold = (wanted == 2 ? FLargeAnswerSlots : FAnswerSlots).Take(FOptions.AnswerSlotWait);
        if (!AHold) {
          throw TFailure(
              "Servidor ocupado enviando respostas grandes; tente novamente em instantes");
        }
        slot = wanted;
      }
      if (rows == 64 || rows == 1024) {
        ReserveForRows(AWriter.Out(), start, rows, FOptions.MaxRows, limit);
      }
      query.Next();
    }
    AWriter.EndArray();

    FLog.Line(std::to_string(rows) + " registros em " + std::to_string(elapsed) + " ms (" +
              ADatabase + ")");
    return rows;
  } catch (const TFailure& e) {
    if (e.Cause() != TFailureCause::Cancelled) throw;
    switch (watch.Reason()) {
      case TAbortReason::ClientGone:
        FLog.Line("Cliente desconectou; consulta cancelada (" + ADatabase + ")");
        throw TFailure("Cliente desconectou; consulta cancelada");
      case TAbortReason::Stopping:
        throw TConnectionCache::StopFailure();
      case TAbortReason::Ceiling:
        throw CeilingFailure(FOptions.StatementCeiling);
      case TAbortReason::None:
        break;
    }
    throw;
  }
}

}  // namespace vantiso
